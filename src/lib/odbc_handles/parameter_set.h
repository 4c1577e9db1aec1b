#pragma once

#include <sql.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/lib/conversion/conversion_target.h"
#include "src/lib/odbc_handles/parameter_column.h"
#include "src/lib/query/execution_parameters.h"

class Descriptor;

namespace lumara::query::syntax {
class LiteralRenderer;
}

// The parameter a data-at-execution exchange asks for next, as SQLParamData names it.
struct DataAtExecutionRequest {
    // 0-based parameter number; -1 when every data-at-execution parameter has its value.
    int32_t index = -1;
    // The parameter's bound value pointer (without the bind offset), by which the application recognises
    // it; all bits set when there is none.
    SQLPOINTER token = reinterpret_cast<SQLPOINTER>(~uintptr_t{0});
};

// The values of a statement's parameters for its current text: one value holder and one conversion target
// per parameter marker, and the parameter that SQLPutData feeds while a data-at-execution exchange runs.
// The descriptors passed in are the APD in force and the statement's IPD; `count` is the marker count.
// Callers hold the statement lock.
class ParameterSet {
public:
    // Fresh holders and targets for a text with `count` markers; no exchange under way.
    void Reset(std::size_t count);

    // The number of holders; HY000 "Incorrect parameters size." when holders and targets disagree.
    std::size_t Size() const;

    // The 0-based parameter that SQLPutData feeds, -1 when none.
    int32_t CurrentDataAtExecution() const noexcept { return current_; }
    void SetCurrentDataAtExecution(int32_t index) noexcept { current_ = index; }

    // The first data-at-execution parameter whose value has not been sent yet. Checks every parameter's
    // records on the way (07002 for missing or unbound records, 07006 for a datetime record without its
    // concise type), so bound parameters alone can fail here.
    DataAtExecutionRequest FindNextDataAtExecution(Descriptor& apd, Descriptor& ipd, std::size_t count);

    // Loads the bound value of every parameter that is not sent at execution into its holder.
    void LoadBoundValues(Descriptor& apd, Descriptor& ipd, std::size_t count);

    // Loads the bound values, completes the values sent in pieces, and renders one literal per parameter
    // in parameter-number order. Whatever the outcome, the values sent at execution are used up: the next
    // execution asks for them again.
    ExecutionParameterList BuildLiterals(Descriptor& apd, Descriptor& ipd, std::size_t count,
                                         const lumara::query::syntax::LiteralRenderer& renderer);

    // One SQLPutData piece for the current parameter. The first piece starts the value; later ones are
    // appended, for character and binary data only. A refused piece leaves the value as it was.
    void PutPiece(Descriptor& apd, Descriptor& ipd, SQLPOINTER data, SQLLEN length);

    // Ends the value of the current parameter when the application moves on from it: its wide pieces
    // become one text. HY090 when they hold half a UTF-16 unit; the value then stays open for more pieces.
    void CompleteCurrentValue();

private:
    void ForgetSuppliedValues() noexcept;

    std::vector<ParameterColumn> values_;
    std::vector<ConversionTarget> targets_;
    int32_t current_ = -1;
};
