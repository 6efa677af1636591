/*
 * Checks the solver's results against values worked out by hand, and its incremental updates
 * against solves from scratch. Each test adds constraints or edits, then calls `updateVariables`
 * before reading `value`, which gives only what the last update copied. Priority 1000 makes a
 * constraint required; lower numbers are wishes that may lose. Comparisons allow 1e-6 for
 * floating-point pivots. No solver is shared between tests.
 */
#include "platform/ui/ConstraintSolver.h"

#include <gtest/gtest.h>

#include <random>

namespace qv::platform::ui {
namespace {

using Relation = ConstraintSolver::Relation;
using Expr = ConstraintSolver::Expression;

// a x + b y + c, for short cases.
Expr lin(std::vector<ConstraintSolver::Term> terms, double constant = 0) { return Expr{std::move(terms), constant}; }

// Each case gets a fresh solver, so none can lean on constraints left by another. Required rows
// limit x and y, and the wishes settle whatever freedom remains.
TEST(ConstraintSolver, SolvesTableOfCases) {
    // Each case: constraints over x and y, then the expected x and y.
    struct Row {
        Expr lhs;
        Relation relation;
        Expr rhs;
        double priority;
    };
    struct Case {
        const char* name;
        std::vector<Row> rows;
        double x;
        double y;
    };
    // The table is built before any solver exists, so it assumes the ids that the first two
    // `addVariable` calls return. The assertions in the loop stop the test if ids no longer count
    // up from 0.
    const std::size_t X = 0, Y = 1;
    // Missing a wish costs the distance times its strength, so the stronger of two opposed wishes
    // wins outright and nothing is averaged. With x = 30 at 251 and x = 60 at 250, either choice
    // misses the other by 30, and missing the 251 one costs more, so x is 30. In the sum case x =
    // 0 outranks y = 0, so y takes the whole 100.
    const std::vector<Case> cases = {
        {"equalities", {{lin({{X, 1}}), Relation::Equal, lin({}, 10), 1000}, {lin({{Y, 1}}), Relation::Equal, lin({{X, 2}}, 5), 1000}}, 10, 25},
        {"inequality wins over a weak wish",
         {{lin({{X, 1}}), Relation::GreaterThanOrEqual, lin({}, 100), 1000}, {lin({{X, 1}}), Relation::Equal, lin({}, 40), 250},
          {lin({{Y, 1}}), Relation::Equal, lin({}, 0), 1000}},
         100, 0},
        {"upper bound",
         {{lin({{X, 1}}), Relation::LessThanOrEqual, lin({}, 50), 1000}, {lin({{X, 1}}), Relation::Equal, lin({}, 80), 500},
          {lin({{Y, 1}}), Relation::Equal, lin({}, 1), 1000}},
         50, 1},
        {"higher priority wins",
         {{lin({{X, 1}}), Relation::Equal, lin({}, 30), 750}, {lin({{X, 1}}), Relation::Equal, lin({}, 60), 250},
          {lin({{Y, 1}}), Relation::Equal, lin({{X, 1}}), 1000}},
         30, 30},
        {"one step of priority decides",
         {{lin({{X, 1}}), Relation::Equal, lin({}, 30), 251}, {lin({{X, 1}}), Relation::Equal, lin({}, 60), 250},
          {lin({{Y, 1}}), Relation::Equal, lin({}, 2), 1000}},
         30, 2},
        {"sum shared by weights",
         {{lin({{X, 1}, {Y, 1}}), Relation::Equal, lin({}, 100), 1000}, {lin({{X, 1}}), Relation::Equal, lin({}, 0), 750},
          {lin({{Y, 1}}), Relation::Equal, lin({}, 0), 250}},
         0, 100},
        {"inequality between variables",
         {{lin({{X, 1}}), Relation::Equal, lin({}, 20), 1000}, {lin({{Y, 1}}), Relation::GreaterThanOrEqual, lin({{X, 1}}, 8), 1000},
          {lin({{Y, 1}}), Relation::Equal, lin({}, 0), 500}},
         20, 28},
    };
    for (const Case& c : cases) {
        ConstraintSolver solver;
        const auto x = solver.addVariable("x");
        const auto y = solver.addVariable("y");
        ASSERT_EQ(x, X);
        ASSERT_EQ(y, Y);
        for (const Row& r : c.rows) ASSERT_TRUE(solver.addConstraint(r.lhs, r.relation, r.rhs, r.priority).ok) << c.name;
        solver.updateVariables();
        EXPECT_NEAR(solver.value(x), c.x, 1e-6) << c.name;
        EXPECT_NEAR(solver.value(y), c.y, 1e-6) << c.name;
    }
}

// The second bound on x leaves no solution, and the refusal must name just the two bounds on x.
// The constraint y = 3 is there to show that one with no part in the conflict is not blamed.
TEST(ConstraintSolver, RefusesConflictingRequiredConstraintsNamingThem) {
    struct Case {
        const char* name;
        Relation second;
        double secondValue;
    };
    for (const Case& c : {Case{"equal against equal", Relation::Equal, 20}, Case{"upper bound below lower", Relation::LessThanOrEqual, 5}}) {
        ConstraintSolver solver;
        const auto x = solver.addVariable("x");
        const auto y = solver.addVariable("y");
        const auto unrelated = solver.addConstraint(lin({{y, 1}}), Relation::Equal, lin({}, 3), 1000, "y = 3");
        // Pairs x = 10 with x = 20 in the first case, and x >= 10 with x <= 5 in the second.
        const auto first = solver.addConstraint(lin({{x, 1}}), c.second == Relation::Equal ? Relation::Equal : Relation::GreaterThanOrEqual,
                                                lin({}, 10), 1000, "x first");
        ASSERT_TRUE(first.ok);
        const auto refused = solver.addConstraint(lin({{x, 1}}), c.second, lin({}, c.secondValue), 1000, "x second");
        ASSERT_FALSE(refused.ok) << c.name;
        EXPECT_EQ(refused.conflicting.size(), 2u) << c.name;
        EXPECT_NE(refused.message.find("Unable to simultaneously satisfy constraints"), std::string::npos) << c.name;
        EXPECT_NE(refused.message.find("x first"), std::string::npos) << refused.message;
        EXPECT_NE(refused.message.find("x second"), std::string::npos) << refused.message;
        EXPECT_EQ(refused.message.find("y = 3"), std::string::npos) << refused.message;
        // The solver keeps the earlier solution and stays usable.
        EXPECT_FALSE(solver.hasConstraint(refused.conflicting.front()));
        EXPECT_TRUE(solver.hasConstraint(unrelated.id));
        // Ties both variables together, so remains of the refused constraint would show up here.
        // In the second case every x from 10 up satisfies what is in force, so the 10 expected
        // below relies on the solver resting at the bound.
        ASSERT_TRUE(solver.addConstraint(lin({{y, 1}}), Relation::LessThanOrEqual, lin({{x, 1}}), 1000).ok);
        solver.updateVariables();
        EXPECT_NEAR(solver.value(x), 10, 1e-6) << c.name;
        EXPECT_NEAR(solver.value(y), 3, 1e-6) << c.name;
    }
}

// Two equal wishes pull x to 10 and to 20. Every x between them has the same total error of 10, so
// the test checks the range and not a point.
TEST(ConstraintSolver, NonRequiredConflictsGiveWayQuietly) {
    ConstraintSolver solver;
    const auto x = solver.addVariable("x");
    ASSERT_TRUE(solver.addConstraint(lin({{x, 1}}), Relation::Equal, lin({}, 10), 999).ok);
    ASSERT_TRUE(solver.addConstraint(lin({{x, 1}}), Relation::Equal, lin({}, 20), 999).ok);
    solver.updateVariables();
    EXPECT_GE(solver.value(x), 10 - 1e-6);
    EXPECT_LE(solver.value(x), 20 + 1e-6);
}

// The required floor holds x at 100 while the wish for 40 stays recorded, so removing the floor
// brings 40 back without adding the wish again. Removing the same id twice must answer false.
TEST(ConstraintSolver, RemovingAConstraintRestoresTheWeakerWish) {
    ConstraintSolver solver;
    const auto x = solver.addVariable("x");
    ASSERT_TRUE(solver.addConstraint(lin({{x, 1}}), Relation::Equal, lin({}, 40), 250).ok);
    const auto floor = solver.addConstraint(lin({{x, 1}}), Relation::GreaterThanOrEqual, lin({}, 100), 1000);
    solver.updateVariables();
    EXPECT_NEAR(solver.value(x), 100, 1e-6);
    EXPECT_TRUE(solver.removeConstraint(floor.id));
    EXPECT_FALSE(solver.removeConstraint(floor.id));
    solver.updateVariables();
    EXPECT_NEAR(solver.value(x), 40, 1e-6);
}

TEST(ConstraintSolver, EditVariablesFollowSuggestionsWithinRequiredBounds) {
    // left + width = right; left fixed; width between 50 and 300; right edited.
    ConstraintSolver solver;
    const auto left = solver.addVariable("left");
    const auto width = solver.addVariable("width");
    const auto right = solver.addVariable("right");
    ASSERT_TRUE(solver.addConstraint(lin({{left, 1}, {width, 1}}), Relation::Equal, lin({{right, 1}}), 1000).ok);
    ASSERT_TRUE(solver.addConstraint(lin({{left, 1}}), Relation::Equal, lin({}, 10), 1000).ok);
    ASSERT_TRUE(solver.addConstraint(lin({{width, 1}}), Relation::GreaterThanOrEqual, lin({}, 50), 1000).ok);
    ASSERT_TRUE(solver.addConstraint(lin({{width, 1}}), Relation::LessThanOrEqual, lin({}, 300), 1000).ok);
    ASSERT_TRUE(solver.addEditVariable(right, 999));
    EXPECT_FALSE(solver.addEditVariable(right, 999));
    EXPECT_FALSE(solver.addEditVariable(left, 1000));

    struct Case { double suggested; double width; double right; };
    // With left fixed at 10, right is 10 plus a width held within 50 to 300. Suggesting 20 asks
    // for a width of 10, which is raised to 50, so right is 60; suggesting 1000 asks for 990,
    // which is cut to 300, so right is 310. The final 110 shows that a limit reached earlier does
    // not stick.
    for (Case c : {Case{200, 190, 200}, Case{20, 50, 60}, Case{1000, 300, 310}, Case{110, 100, 110}}) {
        ASSERT_TRUE(solver.suggestValue(right, c.suggested));
        solver.updateVariables();
        EXPECT_NEAR(solver.value(width), c.width, 1e-6) << c.suggested;
        EXPECT_NEAR(solver.value(right), c.right, 1e-6) << c.suggested;
    }
    EXPECT_FALSE(solver.suggestValue(left, 5));
    EXPECT_TRUE(solver.removeEditVariable(right));
    EXPECT_FALSE(solver.suggestValue(right, 5));
}

// The refusal falls between the suggestion and the update, so the 42 must survive it for y to be
// 42 + 5 = 47. The later suggestion of 7, giving 12, shows that the edit still responds.
TEST(ConstraintSolver, KeepsEditsThroughARefusedConstraint) {
    ConstraintSolver solver;
    const auto x = solver.addVariable("x");
    const auto y = solver.addVariable("y");
    ASSERT_TRUE(solver.addConstraint(lin({{y, 1}}), Relation::Equal, lin({{x, 1}}, 5), 1000).ok);
    ASSERT_TRUE(solver.addEditVariable(x, 999));
    ASSERT_TRUE(solver.suggestValue(x, 42));
    ASSERT_TRUE(solver.addConstraint(lin({{x, 1}}), Relation::GreaterThanOrEqual, lin({}, 0), 1000, "x >= 0").ok);
    EXPECT_FALSE(solver.addConstraint(lin({{x, 1}}), Relation::LessThanOrEqual, lin({}, -1), 1000, "x <= -1").ok);
    solver.updateVariables();
    EXPECT_NEAR(solver.value(y), 47, 1e-6);
    ASSERT_TRUE(solver.suggestValue(x, 7));
    solver.updateVariables();
    EXPECT_NEAR(solver.value(y), 12, 1e-6);
}

// A chain of boxes in a row, each at least as wide as a random minimum, filling a width the
// test edits many times at random: the required bounds hold after every re-solve, and the
// incremental solution matches a solver built from scratch for the same width.
TEST(ConstraintSolver, IncrementalSolutionsMatchFreshSolvesOnRandomEdits) {
    // Every run draws new numbers. The failure messages print the seed, and setting `seed` to that
    // value repeats the run.
    std::random_device device;
    const unsigned seed = device();
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> minimum(5, 40);
    std::uniform_real_distribution<double> total(0, 2000);
    const int n = 30;
    std::vector<double> minimums;
    for (int i = 0; i < n; ++i) minimums.push_back(minimum(random));

    // Both solvers must be built alike to be compared. The wishes have strictly rising priorities,
    // 250 to 279, which leaves one best solution; with equal ones the spare width could go to
    // different boxes in each solver and both would be right.
    auto build = [&](ConstraintSolver& solver, std::vector<ConstraintSolver::Variable>& widths) {
        const auto container = solver.addVariable("container");
        Expr sum;
        for (int i = 0; i < n; ++i) {
            widths.push_back(solver.addVariable("w" + std::to_string(i)));
            solver.addConstraint(lin({{widths[i], 1}}), Relation::GreaterThanOrEqual, lin({}, minimums[i]), 1000);
            // Hugging: each box would rather be its minimum, later boxes hug harder.
            solver.addConstraint(lin({{widths[i], 1}}), Relation::Equal, lin({}, minimums[i]), 250 + i);
            sum.terms.push_back({widths[i], 1});
        }
        solver.addConstraint(sum, Relation::Equal, lin({{container, 1}}), 1000);
        return container;
    };
    ConstraintSolver incremental;
    std::vector<ConstraintSolver::Variable> widths;
    const auto container = build(incremental, widths);
    ASSERT_TRUE(incremental.addEditVariable(container, 999));
    double least = 0;
    for (double m : minimums) least += m;
    for (int round = 0; round < 50; ++round) {
        const double width = total(random);
        incremental.suggestValue(container, width);
        incremental.updateVariables();
        ConstraintSolver fresh;
        std::vector<ConstraintSolver::Variable> freshWidths;
        const auto freshContainer = build(fresh, freshWidths);
        fresh.addEditVariable(freshContainer, 999);
        fresh.suggestValue(freshContainer, width);
        fresh.updateVariables();
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            EXPECT_GE(incremental.value(widths[i]), minimums[i] - 1e-6) << "seed " << seed;
            EXPECT_NEAR(incremental.value(widths[i]), fresh.value(freshWidths[i]), 1e-6) << "seed " << seed << " box " << i;
            sum += incremental.value(widths[i]);
        }
        // The edit at 999 outranks the wishes but not the required minimums, so the container
        // follows the suggested width only down to the sum of the minimums.
        EXPECT_NEAR(sum, std::max(width, least), 1e-6) << "seed " << seed;
        // The growth goes to the box that hugs least.
        if (width > least) {
            EXPECT_NEAR(incremental.value(widths[0]), minimums[0] + width - least, 1e-6) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace qv::platform::ui
