#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/ui/Namespace.h"

namespace qv::platform::ui {

// Solves linear equalities and inequalities over real variables with strengths, incrementally,
// by the dual simplex method of Cassowary: required constraints always hold; the others, with
// priorities from 1 to 999, are met as far as the required ones allow, a higher priority far
// more strongly than a lower one. Edit variables take suggested values (a size being dragged,
// a width being fitted) and the solution follows with a few pivots instead of a new solve.
// A required constraint that cannot hold together with the required ones already added is
// refused, with the names of the constraints it conflicts with; the solver stays as it was.
// A plain object; one thread at a time.
class ConstraintSolver {
public:
    using Variable = std::size_t;
    using ConstraintId = std::size_t;
    enum class Relation { LessThanOrEqual = -1, Equal = 0, GreaterThanOrEqual = 1 };

    static constexpr double required = 1000;

    struct Term {
        Variable variable;
        double coefficient;
    };
    // sum(coefficient x variable) + constant.
    struct Expression {
        std::vector<Term> terms;
        double constant = 0;
    };

    // What adding a constraint gave: an id (valid when `ok`), or the conflict that refused it.
    struct Result {
        bool ok = true;
        ConstraintId id = 0;
        // The refused constraint first, then the required constraints it cannot hold with.
        std::vector<ConstraintId> conflicting;
        // "Unable to simultaneously satisfy constraints: <names, one a line>".
        std::string message;
    };

    ConstraintSolver();

    Variable addVariable(std::string name = {});
    const std::string& variableName(Variable v) const { return variableNames_[v]; }
    // The value from the last `updateVariables`.
    double value(Variable v) const { return values_[v]; }

    // expression `relation` 0, at `priority` (1..1000; 1000 is required).
    Result addConstraint(const Expression& expression, Relation relation, double priority, std::string name = {});
    // lhs `relation` rhs.
    Result addConstraint(const Expression& lhs, Relation relation, const Expression& rhs, double priority, std::string name = {});
    // False when the id is not a constraint of this solver.
    bool removeConstraint(ConstraintId id);
    bool hasConstraint(ConstraintId id) const { return constraints_.count(id) != 0; }
    const std::string& constraintName(ConstraintId id) const;
    std::size_t constraintCount() const { return constraints_.size(); }

    // Edit variables: `priority` below required. False when already an edit variable or the
    // priority is required.
    bool addEditVariable(Variable v, double priority);
    bool removeEditVariable(Variable v);
    bool hasEditVariable(Variable v) const { return edits_.count(v) != 0; }
    // False when `v` is not an edit variable.
    bool suggestValue(Variable v, double value);

    // Copies the solution into the variables' values.
    void updateVariables();

private:
    enum class SymbolType : uint8_t { Invalid, External, Slack, Error, Dummy };
    using Symbol = uint32_t;  // 0 is invalid
    static constexpr Symbol kInvalid = 0;

    // basic = constant + sum(cells); cells sorted by symbol.
    struct Row {
        double constant = 0;
        std::vector<std::pair<Symbol, double>> cells;

        double coefficientFor(Symbol s) const;
        void insert(Symbol s, double coefficient);
        void insertRow(const Row& other, double coefficient);
        void remove(Symbol s);
        void reverseSign();
        void solveFor(Symbol s);
        void solveForPair(Symbol lhs, Symbol rhs);
        bool substitute(Symbol s, const Row& row);
    };

    struct Tag {
        Symbol marker = kInvalid;
        Symbol other = kInvalid;
    };
    struct ConstraintRecord {
        Expression expression;
        Relation relation;
        double priority;
        double strength;
        std::string name;
        Tag tag;
    };
    struct EditInfo {
        ConstraintId constraint;
        double priority;
        double constant;
    };

    Symbol newSymbol(SymbolType type);
    SymbolType typeOf(Symbol s) const { return symbolTypes_[s]; }
    Symbol symbolFor(Variable v);
    Row createRow(const ConstraintRecord& record, Tag& tag);
    Symbol chooseSubject(const Row& row, const Tag& tag) const;
    bool allDummies(const Row& row) const;
    bool addWithArtificialVariable(Row row, std::vector<Symbol>& blocking);
    void substitute(Symbol s, const Row& row);
    void optimize(Row& objective);
    void dualOptimize();
    Symbol enteringSymbol(const Row& objective) const;
    Symbol dualEnteringSymbol(const Row& row) const;
    Symbol anyPivotableSymbol(const Row& row) const;
    Symbol leavingRow(Symbol entering) const;
    Symbol markerLeavingRow(Symbol marker) const;
    void removeMarkerEffects(Symbol marker, double strength);
    std::vector<ConstraintId> constraintsOfMarkers(const std::vector<Symbol>& markers) const;
    // Adds a constraint already recorded; on a conflict returns false and fills `blocking`.
    bool insertConstraint(ConstraintId id, std::vector<Symbol>& blocking);
    // Builds the tableau again from the recorded constraints and edits (after a refusal).
    void rebuild();

    std::vector<std::string> variableNames_;
    std::vector<double> values_;
    std::vector<Symbol> variableSymbols_;  // kInvalid until the variable is used
    std::vector<SymbolType> symbolTypes_;
    std::vector<Variable> symbolVariables_;  // for external symbols
    std::unordered_map<Symbol, Row> rows_;
    Row objective_;
    Row* artificial_ = nullptr;
    std::vector<Symbol> infeasible_;
    std::unordered_map<ConstraintId, ConstraintRecord> constraints_;
    std::vector<ConstraintId> order_;  // insertion order, for a rebuild
    std::unordered_map<Symbol, ConstraintId> markers_;
    std::unordered_map<Variable, EditInfo> edits_;
    ConstraintId nextId_ = 1;
};

// The weight a priority gets in the objective: required is kept apart; 1..999 map onto
// 1..1e9 geometrically, so each step of 1 is a factor of about 1.02.
double constraintStrength(double priority);

}  // namespace qv::platform::ui
