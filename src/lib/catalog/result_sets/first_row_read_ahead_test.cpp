/*
 * Checks when FirstRowReadAhead reads its inner result: once during construction, then again only
 * after that first row has been handed out. ScriptedRows plays the inner result, counting its
 * reads and throwing at a chosen row, so a test can tell whether a failure comes from the
 * constructor or from a later NextRow.
 */
#include "src/lib/catalog/result_sets/first_row_read_ahead.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Rows of one text column; `failing_row` (0-based) throws when it is read, as a listing that lost the
// service does.
class ScriptedRows final : public IMetadataResultSet {
public:
    ScriptedRows(std::vector<std::string> rows, int failing_row) : rows_(std::move(rows)), failing_row_(failing_row) {}

    bool NextRow() override {
        // Counted before anything else, so reads that throw or find the end count too.
        ++reads;
        // The position does not move on a throw, so reading again fails at the same row.
        if (next_ == failing_row_) throw std::runtime_error("the link broke");
        if (next_ >= static_cast<int>(rows_.size())) return false;
        current_ = rows_[static_cast<std::size_t>(next_++)];
        return true;
    }
    MetadataValue GetValue(int32_t) override { return current_; }
    const MetadataColumnLayout& GetColumnDefinitions() const override { return layout_; }

    // Public so a test can see how often the wrapper has read.
    int reads = 0;

private:
    std::vector<std::string> rows_;
    int failing_row_;
    int next_ = 0;
    std::string current_;
    MetadataColumnLayout layout_{{"NAME", MetadataColumnKind::Varchar, true, 16}};
};

std::vector<std::string> ReadAll(IMetadataResultSet& result) {
    std::vector<std::string> rows;
    while (result.NextRow()) rows.push_back(std::get<std::string>(result.GetValue(0)));
    return rows;
}

TEST(FirstRowReadAhead, TheFirstRowIsReadAtOnceAndEveryRowComesOnceInOrder) {
    const struct {
        const char* name;
        std::vector<std::string> rows;
    } cases[] = {{"none", {}}, {"one", {"a"}}, {"three", {"a", "b", "c"}}};
    for (const auto& c : cases) {
        // A failing row of -1 never matches, since the position starts at 0 and only grows.
        auto rows = std::make_unique<ScriptedRows>(c.rows, -1);
        // Taken before the move; it stays valid because the wrapper owns the rows until the end of
        // the loop body.
        ScriptedRows* inner = rows.get();
        FirstRowReadAhead result(std::move(rows));
        // Even the empty listing is read once by the constructor.
        EXPECT_EQ(inner->reads, 1) << c.name;
        EXPECT_EQ(ReadAll(result), c.rows) << c.name;
        EXPECT_FALSE(result.NextRow()) << c.name;
        EXPECT_EQ(result.GetColumnDefinitions().at(0).name, "NAME");
    }
}

TEST(FirstRowReadAhead, AListingThatFailsAtOnceFailsTheCallAndALaterFailureTheFetch) {
    EXPECT_THROW(FirstRowReadAhead(std::make_unique<ScriptedRows>(std::vector<std::string>{"a"}, 0)),
                 std::runtime_error);
    // Construction reads "a" successfully. The first NextRow hands that row out without reading,
    // and the second reads row 1, which throws.
    FirstRowReadAhead later(std::make_unique<ScriptedRows>(std::vector<std::string>{"a", "b"}, 1));
    EXPECT_TRUE(later.NextRow());
    EXPECT_THROW(later.NextRow(), std::runtime_error);
}

}  // namespace
