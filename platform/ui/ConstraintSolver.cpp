/*
 * Solves linear equalities and inequalities with priorities, keeping a simplex tableau solved
 * while constraints come and go. A constraint becomes a row over symbols; symbols that key rows_
 * are basic and take their row's constant, and the others count as zero. Required constraints hold
 * or are refused, while the rest may be violated through error symbols whose weighted sum,
 * objective_, optimize drives down. Edit variables are non-required equalities whose target
 * suggestValue shifts, with dualOptimize repairing the rows. Callers see new values only after
 * updateVariables.
 */
#include "platform/ui/ConstraintSolver.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv::platform::ui {

namespace {

// Coefficients below this are treated as cancelled. Keeping rounding leftovers in a row would let
// one be picked as a pivot, and dividing by it would wreck the row.
constexpr double kEpsilon = 1.0e-8;

bool nearZero(double value) { return std::fabs(value) < kEpsilon; }

}  // namespace

// Maps priorities onto an exponential scale from 1 at priority 1 to 1e9 at 999; 250 gives about
// 176 and 750 about 5.7 million. These are weights and not strict levels: one step is a factor of
// only about 1.02, so several slightly lower constraints together can outweigh a higher one.
double constraintStrength(double priority) {
    if (priority >= ConstraintSolver::required) return 0;  // not an objective term
    // Priorities below 1 count as 1, and those between 999 and required count as 999.
    const double p = std::clamp(priority, 1.0, 999.0);
    return std::pow(10.0, (p - 1) * 9.0 / 998.0);
}

// ---- Row

double ConstraintSolver::Row::coefficientFor(Symbol s) const {
    // Binary search, which depends on cells staying sorted by symbol. An absent symbol gives
    // exactly 0.0, so callers may compare with 0.0 to test for absence.
    const auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& cell, Symbol key) { return cell.first < key; });
    return it != cells.end() && it->first == s ? it->second : 0.0;
}

// Adds to an existing cell instead of storing the symbol twice: x + x is kept as 2x, and x - x
// drops the cell. Sorting and uniqueness are what the lookups and the merge below rely on.
void ConstraintSolver::Row::insert(Symbol s, double coefficient) {
    const auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& cell, Symbol key) { return cell.first < key; });
    if (it != cells.end() && it->first == s) {
        it->second += coefficient;
        if (nearZero(it->second)) cells.erase(it);
    } else if (!nearZero(coefficient)) {
        cells.insert(it, {s, coefficient});
    }
}

// Adds `other` times the coefficient to this row. For example 3 + 2x plus 1 - 2x + y gives 4 + y,
// with the x cell gone.
void ConstraintSolver::Row::insertRow(const Row& other, double coefficient) {
    constant += other.constant * coefficient;
    // Merge the two sorted lists in one pass.
    std::vector<std::pair<Symbol, double>> merged;
    merged.reserve(cells.size() + other.cells.size());
    auto a = cells.begin();
    auto b = other.cells.begin();
    while (a != cells.end() || b != other.cells.end()) {
        if (b == other.cells.end() || (a != cells.end() && a->first < b->first)) {
            merged.push_back(*a++);
        } else if (a == cells.end() || b->first < a->first) {
            const double c = b->second * coefficient;
            if (!nearZero(c)) merged.emplace_back(b->first, c);
            ++b;
        } else {
            const double c = a->second + b->second * coefficient;
            if (!nearZero(c)) merged.emplace_back(a->first, c);
            ++a;
            ++b;
        }
    }
    cells.swap(merged);
}

void ConstraintSolver::Row::remove(Symbol s) {
    const auto it = std::lower_bound(cells.begin(), cells.end(), s, [](const auto& cell, Symbol key) { return cell.first < key; });
    if (it != cells.end() && it->first == s) cells.erase(it);
}

// Allowed only while the row means "expression = 0", where negating both sides changes nothing.
void ConstraintSolver::Row::reverseSign() {
    constant = -constant;
    for (auto& cell : cells) cell.second = -cell.second;
}

// Turns "0 = row" into "s = row". From 0 = 10 - 2x + y, solving for x scales by 0.5 and leaves x =
// 5 + 0.5y. The symbol must be present, or this divides by zero.
void ConstraintSolver::Row::solveFor(Symbol s) {
    const double coefficient = -1.0 / coefficientFor(s);
    remove(s);
    constant *= coefficient;
    for (auto& cell : cells) cell.second *= coefficient;
}

void ConstraintSolver::Row::solveForPair(Symbol lhs, Symbol rhs) {
    insert(lhs, -1.0);
    solveFor(rhs);
}

// The result says whether the row held the symbol and so changed, which spares the caller a check
// on untouched rows.
bool ConstraintSolver::Row::substitute(Symbol s, const Row& row) {
    const double coefficient = coefficientFor(s);
    if (coefficient == 0.0) return false;
    remove(s);
    insertRow(row, coefficient);
    return true;
}

// ---- Solver

ConstraintSolver::ConstraintSolver() {
    // Fills index 0 of both symbol tables, so real symbols start at 1. A rebuild keeps this entry.
    symbolTypes_.push_back(SymbolType::Invalid);
    symbolVariables_.push_back(0);
}

// The handle is an index into three parallel vectors and stays valid for the solver's life. The
// symbol is made later, when a constraint first uses the variable.
ConstraintSolver::Variable ConstraintSolver::addVariable(std::string name) {
    variableNames_.push_back(std::move(name));
    values_.push_back(0);
    variableSymbols_.push_back(kInvalid);
    return variableNames_.size() - 1;
}

// Symbols index the two tables and only count up, so a higher one is newer. They are not reused
// until a rebuild starts the numbering again.
ConstraintSolver::Symbol ConstraintSolver::newSymbol(SymbolType type) {
    symbolTypes_.push_back(type);
    symbolVariables_.push_back(0);
    return static_cast<Symbol>(symbolTypes_.size() - 1);
}

ConstraintSolver::Symbol ConstraintSolver::symbolFor(Variable v) {
    if (variableSymbols_[v] == kInvalid) {
        variableSymbols_[v] = newSymbol(SymbolType::External);
        symbolVariables_[variableSymbols_[v]] = v;
    }
    return variableSymbols_[v];
}

// An unknown id gives an empty name. The static string keeps the returned reference valid in that
// case.
const std::string& ConstraintSolver::constraintName(ConstraintId id) const {
    static const std::string none;
    const auto it = constraints_.find(id);
    return it == constraints_.end() ? none : it->second.name;
}

ConstraintSolver::Result ConstraintSolver::addConstraint(const Expression& lhs, Relation relation, const Expression& rhs,
                                                         double priority, std::string name) {
    // Moves the right side over to the left, so x = 2y + 3 is stored as x - 2y - 3 = 0.
    Expression e = lhs;
    for (const Term& t : rhs.terms) e.terms.push_back({t.variable, -t.coefficient});
    e.constant -= rhs.constant;
    return addConstraint(e, relation, priority, std::move(name));
}

ConstraintSolver::Result ConstraintSolver::addConstraint(const Expression& expression, Relation relation, double priority,
                                                         std::string name) {
    const ConstraintId id = nextId_++;
    ConstraintRecord record{expression, relation, priority, constraintStrength(priority), std::move(name), {}};
    // The record goes in before the insertion because insertConstraint looks it up by id; a
    // refusal has to take it out again.
    constraints_.emplace(id, std::move(record));
    order_.push_back(id);
    std::vector<Symbol> blocking;
    if (insertConstraint(id, blocking)) return Result{true, id, {}, {}};

    // Refused: name it and the required constraints that hold it off, then forget it.
    Result result{false, 0, {id}, {}};
    for (ConstraintId other : constraintsOfMarkers(blocking)) {
        if (other != id) result.conflicting.push_back(other);
    }
    result.message = "Unable to simultaneously satisfy constraints:";
    // The refused constraint's own name is read here as well, so the message must be built before
    // the record is erased.
    for (ConstraintId c : result.conflicting) {
        const std::string& n = constraints_.at(c).name;
        result.message += "\n  " + (n.empty() ? "#" + std::to_string(c) : n);
    }
    constraints_.erase(id);
    // The refused id was the last one appended, so dropping the last entry is enough.
    order_.pop_back();
    // A failed insertion has already added symbols and markers and may have pivoted rows;
    // replaying the accepted constraints is how that is undone.
    rebuild();
    return result;
}

// On false, `blocking` receives symbols that lead back to the constraints in the way, and the
// tableau may be left half changed, so the caller has to rebuild.
bool ConstraintSolver::insertConstraint(ConstraintId id, std::vector<Symbol>& blocking) {
    ConstraintRecord& record = constraints_.at(id);
    Tag tag;
    Row row = createRow(record, tag);
    // The tag is kept because removal and edits find the constraint in the tableau through its
    // marker symbols.
    record.tag = tag;
    markers_[tag.marker] = id;
    if (tag.other != kInvalid) markers_[tag.other] = id;

    Symbol subject = chooseSubject(row, tag);
    // Nothing but dummies means that the required equalities already fix everything in this row.
    // After a required x = 5, adding x = 7 leaves a constant of 2 and is refused, while a second x
    // = 5 leaves 0 and is accepted as redundant.
    if (subject == kInvalid && allDummies(row)) {
        if (!nearZero(row.constant)) {
            for (const auto& cell : row.cells) blocking.push_back(cell.first);
            return false;
        }
        subject = tag.marker;
    }
    if (subject == kInvalid) {
        if (!addWithArtificialVariable(std::move(row), blocking)) return false;
    } else {
        row.solveFor(subject);
        // The subject is eliminated from the other rows and the objective before its own row is
        // stored, which keeps basic symbols out of the right-hand sides.
        substitute(subject, row);
        rows_[subject] = std::move(row);
    }
    optimize(objective_);
    return true;
}

// Starts from an empty tableau and inserts the constraints in their original order. Variable
// handles survive but get new symbols, and tags are rewritten on the way. Suggested edit values
// survive too, since suggestValue writes them into the records.
void ConstraintSolver::rebuild() {
    rows_.clear();
    objective_ = Row{};
    infeasible_.clear();
    markers_.clear();
    std::fill(variableSymbols_.begin(), variableSymbols_.end(), kInvalid);
    symbolTypes_.resize(1);
    symbolVariables_.resize(1);
    for (ConstraintId id : order_) {
        std::vector<Symbol> ignored;
        insertConstraint(id, ignored);  // held together before, so holds again
    }
}

std::vector<ConstraintSolver::ConstraintId> ConstraintSolver::constraintsOfMarkers(const std::vector<Symbol>& markers) const {
    std::vector<ConstraintId> out;
    // Only required constraints can cause a refusal, so error symbols and variables are passed
    // over. The artificial variable is typed as a slack but has no entry in markers_, so the
    // lookup drops it.
    for (Symbol s : markers) {
        const SymbolType type = typeOf(s);
        if (type != SymbolType::Slack && type != SymbolType::Dummy) continue;
        const auto it = markers_.find(s);
        if (it == markers_.end()) continue;
        const auto record = constraints_.find(it->second);
        if (record == constraints_.end() || record->second.priority < required) continue;
        if (std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
    }
    // Ids follow the order of adding, so the report lists older constraints first whatever order
    // the symbols came in.
    std::sort(out.begin(), out.end());
    return out;
}

ConstraintSolver::Row ConstraintSolver::createRow(const ConstraintRecord& record, Tag& tag) {
    Row row;
    row.constant = record.expression.constant;
    for (const Term& term : record.expression.terms) {
        if (nearZero(term.coefficient)) continue;
        const Symbol s = symbolFor(term.variable);
        const auto basic = rows_.find(s);
        // A basic variable is replaced by its row, so that the new row mentions only symbols that
        // are not basic.
        if (basic != rows_.end()) {
            row.insertRow(basic->second, term.coefficient);
        } else {
            row.insert(s, term.coefficient);
        }
    }
    const bool isRequired = record.priority >= required;
    switch (record.relation) {
        case Relation::LessThanOrEqual:
        case Relation::GreaterThanOrEqual: {
            // The slack is never negative and takes up the gap: x <= 10 becomes x - 10 + slack =
            // 0, and x >= 10 becomes x - 10 - slack = 0.
            const double coefficient = record.relation == Relation::LessThanOrEqual ? 1.0 : -1.0;
            const Symbol slack = newSymbol(SymbolType::Slack);
            tag.marker = slack;
            row.insert(slack, coefficient);
            if (!isRequired) {
                const Symbol error = newSymbol(SymbolType::Error);
                tag.other = error;
                // The error has the opposite sign to the slack, so it absorbs a violation, at the
                // price of its strength in the objective.
                row.insert(error, -coefficient);
                objective_.insert(error, record.strength);
            }
            break;
        }
        case Relation::Equal:
            if (!isRequired) {
                // Two errors are needed because a value can miss on either side and neither symbol
                // may be negative. If x = 5 is wanted and x ends at 8, plus is 3 and minus is 0.
                const Symbol plus = newSymbol(SymbolType::Error);
                const Symbol minus = newSymbol(SymbolType::Error);
                tag.marker = plus;
                tag.other = minus;
                row.insert(plus, -1.0);
                row.insert(minus, 1.0);
                objective_.insert(plus, record.strength);
                objective_.insert(minus, record.strength);
            } else {
                // A required equality allows no deviation, so its dummy has to stay at zero and
                // the entering choices skip it. It exists so that the constraint can be traced and
                // removed later.
                const Symbol dummy = newSymbol(SymbolType::Dummy);
                tag.marker = dummy;
                row.insert(dummy, 1.0);
            }
            break;
    }
    // A non-negative constant is what chooseSubject and the artificial variable start from; the
    // row equals zero, so it may be negated.
    if (row.constant < 0.0) row.reverseSign();
    return row;
}

// Variables are preferred because they may take either sign. Otherwise one of the row's own
// symbols with a negative coefficient will do, as the constant is not negative: 4 - slack = 0
// solves to slack = 4. An invalid result means that neither kind was found.
ConstraintSolver::Symbol ConstraintSolver::chooseSubject(const Row& row, const Tag& tag) const {
    for (const auto& cell : row.cells) {
        if (typeOf(cell.first) == SymbolType::External) return cell.first;
    }
    for (Symbol s : {tag.marker, tag.other}) {
        if (s == kInvalid) continue;
        const SymbolType type = typeOf(s);
        if ((type == SymbolType::Slack || type == SymbolType::Error) && row.coefficientFor(s) < 0.0) return s;
    }
    return kInvalid;
}

bool ConstraintSolver::allDummies(const Row& row) const {
    return std::all_of(row.cells.begin(), row.cells.end(), [&](const auto& cell) { return typeOf(cell.first) == SymbolType::Dummy; });
}

bool ConstraintSolver::addWithArtificialVariable(Row row, std::vector<Symbol>& blocking) {
    // Minimise an artificial variable standing for the row; the constraint can hold only
    // when it reaches zero.
    const Symbol art = newSymbol(SymbolType::Slack);
    rows_[art] = row;
    Row artificial = row;
    // While this pointer is set, substitute also updates the temporary objective during pivots. It
    // refers to a local and must be cleared before returning.
    artificial_ = &artificial;
    optimize(artificial);
    artificial_ = nullptr;
    const bool success = nearZero(artificial.constant);
    if (!success) {
        // What keeps it above zero: the tight required constraints in its final form.
        for (const auto& cell : artificial.cells) blocking.push_back(cell.first);
        const auto basic = rows_.find(art);
        if (basic != rows_.end()) {
            for (const auto& cell : basic->second.cells) blocking.push_back(cell.first);
        }
        return false;
    }
    const auto it = rows_.find(art);
    // The artificial variable can end at zero and still be basic. It is then pivoted out, or its
    // row is simply dropped if nothing else is left in it.
    if (it != rows_.end()) {
        Row basic = std::move(it->second);
        rows_.erase(it);
        if (basic.cells.empty()) return true;
        const Symbol entering = anyPivotableSymbol(basic);
        if (entering == kInvalid) return false;
        basic.solveForPair(art, entering);
        substitute(entering, basic);
        rows_[entering] = std::move(basic);
    }
    // Removing the column fixes the artificial variable at zero for good, so later pivots cannot
    // bring it back.
    for (auto& [symbol, r] : rows_) r.remove(art);
    objective_.remove(art);
    return true;
}

void ConstraintSolver::substitute(Symbol s, const Row& row) {
    for (auto& [symbol, r] : rows_) {
        // Variables may be negative, but a slack or error row may not, so such rows are queued for
        // dualOptimize.
        if (r.substitute(s, row) && typeOf(symbol) != SymbolType::External && r.constant < 0.0) infeasible_.push_back(symbol);
    }
    objective_.substitute(s, row);
    if (artificial_) artificial_->substitute(s, row);
}

// Pivots while some symbol could lower the objective by growing, letting it replace the row that
// reaches zero first. The argument must be objective_ or the row artificial_ points to, since only
// those are updated by substitute; with another row the loop would not see its own progress.
void ConstraintSolver::optimize(Row& objective) {
    for (;;) {
        const Symbol entering = enteringSymbol(objective);
        if (entering == kInvalid) return;
        const Symbol leaving = leavingRow(entering);
        if (leaving == kInvalid) return;  // unbounded: cannot happen with non-negative weights
        // The leaving row is taken out of the map first, so substitute works on the remaining rows
        // only.
        auto node = rows_.extract(leaving);
        Row row = std::move(node.mapped());
        row.solveForPair(leaving, entering);
        substitute(entering, row);
        rows_[entering] = std::move(row);
    }
}

// Repairs rows whose constants went negative after a suggested value, while the objective's
// coefficients stay non-negative. No full optimize is needed afterwards.
void ConstraintSolver::dualOptimize() {
    while (!infeasible_.empty()) {
        const Symbol leaving = infeasible_.back();
        infeasible_.pop_back();
        const auto it = rows_.find(leaving);
        // Queue entries can be stale or repeated, since an earlier pivot may have removed or
        // already repaired the row; tiny negative constants are taken as rounding.
        if (it == rows_.end() || nearZero(it->second.constant) || it->second.constant >= 0.0) continue;
        const Symbol entering = dualEnteringSymbol(it->second);
        if (entering == kInvalid) continue;  // cannot happen while the required set holds
        Row row = std::move(it->second);
        rows_.erase(it);
        row.solveForPair(leaving, entering);
        substitute(entering, row);
        rows_[entering] = std::move(row);
    }
}

// Cells are sorted, so this takes the lowest symbol with a negative cost. Together with the
// lowest-symbol tie rule in leavingRow this is Bland's rule, which in exact arithmetic prevents
// endless cycling.
ConstraintSolver::Symbol ConstraintSolver::enteringSymbol(const Row& objective) const {
    for (const auto& cell : objective.cells) {
        if (typeOf(cell.first) != SymbolType::Dummy && cell.second < 0.0) return cell.first;
    }
    return kInvalid;
}

ConstraintSolver::Symbol ConstraintSolver::dualEnteringSymbol(const Row& row) const {
    Symbol entering = kInvalid;
    double ratio = std::numeric_limits<double>::max();
    for (const auto& cell : row.cells) {
        if (cell.second > 0.0 && typeOf(cell.first) != SymbolType::Dummy) {
            // The smallest ratio keeps the costs non-negative. With cells 2a + b and costs 6 and 5
            // the ratios are 3 and 5, so a enters and b keeps a cost of 5 - 3 = 2; entering b
            // instead would leave a at 6 - 10 = -4.
            const double r = objective_.coefficientFor(cell.first) / cell.second;
            if (r < ratio) {
                ratio = r;
                entering = cell.first;
            }
        }
    }
    return entering;
}

// The artificial row's constant is zero when this is used, so a coefficient of either sign can be
// pivoted on. Dummies are left out because they must stay at zero.
ConstraintSolver::Symbol ConstraintSolver::anyPivotableSymbol(const Row& row) const {
    for (const auto& cell : row.cells) {
        const SymbolType type = typeOf(cell.first);
        if (type == SymbolType::Slack || type == SymbolType::Error) return cell.first;
    }
    return kInvalid;
}

ConstraintSolver::Symbol ConstraintSolver::leavingRow(Symbol entering) const {
    double ratio = std::numeric_limits<double>::max();
    Symbol found = kInvalid;
    for (const auto& [symbol, row] : rows_) {
        if (typeOf(symbol) == SymbolType::External) continue;
        const double c = row.coefficientFor(entering);
        if (c < 0.0) {
            // How far the entering symbol can grow before this row reaches zero. Rows 10 - 2e and
            // 3 - e allow 5 and 3, so the second one leaves; taking the first would push the
            // second to -2.
            const double r = -row.constant / c;
            // Ties go to the lowest symbol, so the result does not depend on hashing order.
            if (r < ratio || (r == ratio && symbol < found)) {
                ratio = r;
                found = symbol;
            }
        }
    }
    return found;
}

// Picks the row to exchange with a marker that is not basic, so that its constraint can be
// dropped. The order of preference matters for keeping slack and error rows non-negative, and ties
// go to the lowest symbol.
ConstraintSolver::Symbol ConstraintSolver::markerLeavingRow(Symbol marker) const {
    const double dmax = std::numeric_limits<double>::max();
    double r1 = dmax;
    double r2 = dmax;
    Symbol first = kInvalid;
    Symbol second = kInvalid;
    Symbol third = kInvalid;
    for (const auto& [symbol, row] : rows_) {
        const double c = row.coefficientFor(marker);
        if (c == 0.0) continue;
        if (typeOf(symbol) == SymbolType::External) {
            if (third == kInvalid || symbol < third) third = symbol;
        } else if (c < 0.0) {
            const double r = -row.constant / c;
            if (r < r1 || (r == r1 && symbol < first)) {
                r1 = r;
                first = symbol;
            }
        } else {
            // Used only if no slack or error row has a negative coefficient. The marker then goes
            // below zero, which does no harm since its row is discarded, and the smallest ratio
            // keeps the other rows non-negative.
            const double r = row.constant / c;
            if (r < r2 || (r == r2 && symbol < second)) {
                r2 = r;
                second = symbol;
            }
        }
    }
    if (first != kInvalid) return first;
    if (second != kInvalid) return second;
    return third;
}

// Takes an error symbol's cost back out of the objective. If the symbol is basic, the objective
// holds its row in its place, so the row is subtracted instead.
void ConstraintSolver::removeMarkerEffects(Symbol marker, double strength) {
    const auto it = rows_.find(marker);
    if (it != rows_.end()) {
        objective_.insertRow(it->second, -strength);
    } else {
        objective_.insert(marker, -strength);
    }
}

bool ConstraintSolver::removeConstraint(ConstraintId id) {
    const auto found = constraints_.find(id);
    if (found == constraints_.end()) return false;
    const ConstraintRecord record = std::move(found->second);
    constraints_.erase(found);
    order_.erase(std::find(order_.begin(), order_.end(), id));
    const Tag tag = record.tag;
    markers_.erase(tag.marker);
    if (tag.other != kInvalid) markers_.erase(tag.other);

    // This must come before the marker's row is dropped or pivoted, because the cost may have to
    // be subtracted through that very row.
    if (typeOf(tag.marker) == SymbolType::Error) removeMarkerEffects(tag.marker, record.strength);
    if (tag.other != kInvalid && typeOf(tag.other) == SymbolType::Error) removeMarkerEffects(tag.other, record.strength);

    const auto basic = rows_.find(tag.marker);
    if (basic != rows_.end()) {
        // A basic marker appears in no other row, so its row can go without touching the rest.
        rows_.erase(basic);
    } else {
        const Symbol leaving = markerLeavingRow(tag.marker);
        if (leaving != kInvalid) {
            auto node = rows_.extract(leaving);
            Row row = std::move(node.mapped());
            row.solveForPair(leaving, tag.marker);
            // The marker's row is deliberately not stored after the substitution; leaving it out
            // is what removes the constraint.
            substitute(tag.marker, row);
        }
    }
    // Constraints that the removed one held off may now come closer to their targets.
    optimize(objective_);
    return true;
}

bool ConstraintSolver::addEditVariable(Variable v, double priority) {
    // Required priority is turned down because suggestValue works on the pair of error symbols,
    // which a required equality does not have.
    if (edits_.count(v) != 0 || priority >= required) return false;
    Expression e;
    e.terms.push_back({v, 1.0});
    const Result added = addConstraint(e, Relation::Equal, priority, "edit " + variableNames_[v]);
    if (!added.ok) return false;  // cannot happen: it is not required
    // The expression is just the variable, so the first target is 0, and the stored constant has
    // to match it for the first delta to be right.
    edits_[v] = EditInfo{added.id, priority, 0.0};
    return true;
}

bool ConstraintSolver::removeEditVariable(Variable v) {
    const auto it = edits_.find(v);
    if (it == edits_.end()) return false;
    removeConstraint(it->second.constraint);
    edits_.erase(it);
    return true;
}

bool ConstraintSolver::suggestValue(Variable v, double value) {
    const auto it = edits_.find(v);
    if (it == edits_.end()) return false;
    EditInfo& info = it->second;
    // Only the change is applied: going from 100 to 130 moves the affected rows by 30.
    const double delta = value - info.constant;
    info.constant = value;
    ConstraintRecord& record = constraints_.at(info.constraint);
    record.expression.constant = -value;  // what a rebuild starts from
    const Tag tag = record.tag;

    // The edit's error variables carry the change when basic; otherwise every row holding
    // the marker moves by it.
    if (auto row = rows_.find(tag.marker); row != rows_.end()) {
        // The marker measures how far the variable lies above its target, so raising the target
        // lowers it by the same amount. The other error measures the shortfall and moves the
        // opposite way below.
        row->second.constant -= delta;
        if (row->second.constant < 0.0) infeasible_.push_back(tag.marker);
        dualOptimize();
        return true;
    }
    if (auto row = rows_.find(tag.other); row != rows_.end()) {
        row->second.constant += delta;
        if (row->second.constant < 0.0) infeasible_.push_back(tag.other);
        dualOptimize();
        return true;
    }
    for (auto& [symbol, row] : rows_) {
        const double c = row.coefficientFor(tag.marker);
        if (c != 0.0) {
            // Neither error is basic, so the variable sits on its target and the rows follow the
            // marker's coefficient. With x = 100 + marker, a delta of 30 gives 130.
            row.constant += delta * c;
            if (row.constant < 0.0 && typeOf(symbol) != SymbolType::External) infeasible_.push_back(symbol);
        }
    }
    dualOptimize();
    return true;
}

// A basic variable equals its row's constant because the remaining symbols are zero. Variables
// that are not basic, or not yet used in a constraint, read as 0.
void ConstraintSolver::updateVariables() {
    for (Variable v = 0; v < values_.size(); ++v) {
        const Symbol s = variableSymbols_[v];
        if (s == kInvalid) {
            values_[v] = 0;
            continue;
        }
        const auto it = rows_.find(s);
        values_[v] = it == rows_.end() ? 0.0 : it->second.constant;
    }
}

}  // namespace qv::platform::ui
