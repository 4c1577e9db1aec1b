#include "src/lib/query/syntax/reserved_words.h"

#include "src/lib/core/case_insensitive_less.h"

#include <iterator>
#include <set>

namespace lumara::query::syntax {
namespace {

#include "src/lib/query/syntax/generated/reserved_word_lists.inc"

using WordSet = std::set<std::string, CaseInsensitiveLess>;

template <size_t N>
WordSet MakeSet(const std::string_view (&list)[N]) {
    return WordSet(std::begin(list), std::end(list));
}

template <size_t N>
std::vector<std::string> SortedWords(const std::string_view (&list)[N]) {
    WordSet set = MakeSet(list);
    return std::vector<std::string>(set.begin(), set.end());
}

}  // namespace

const std::vector<std::string>& TrinoReservedWords::Words() const {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& words = *new const std::vector<std::string>(SortedWords(kTrinoReservedWordList));
    return words;
}

const std::vector<std::string>& DuckDbReservedWords::Words() const {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& words = *new const std::vector<std::string>(SortedWords(kDuckDbReservedWordList));
    return words;
}

bool IsReservedWord(std::string_view word) {
    // Never destroyed: a call still running when the process exits may read it.
    static const auto& keywords = *new const WordSet(MakeSet(kOdbcReservedKeywordList));
    return keywords.find(word) != keywords.end();
}

}  // namespace lumara::query::syntax
