#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

// The continuation tokens one paged listing has already followed. A service that answers a token it handed out
// before would have the listing read the same pages again and again; the second sighting ends the listing.
class PageTokenHistory {
public:
    // Notes the token a page answered (an empty token ends the listing and is not kept). Throws SqlException
    // HY000 "<listing> answered the page token "<token>" a second time; ..." when the token was seen before.
    void Remember(const std::string& token, std::string_view listing);
    void Clear() noexcept { seen_.clear(); }

private:
    std::unordered_set<std::string> seen_;
};
