#pragma once

// Fuzz targets of push decoders take their input in pieces, so that every boundary may fall anywhere: the
// first input byte is the target's control byte, and the rest goes to the decoder in pieces.
#include <algorithm>
#include <cstddef>
#include <cstdint>

// Hands data to feed in pieces of `piece` bytes (0: all of it at once), until it is used up or feed answers
// false.
template <typename Feed>
void FeedInPieces(const uint8_t* data, size_t size, size_t piece, Feed&& feed) {
    size_t offset = 0;
    while (offset < size) {
        const size_t length = piece == 0 ? size - offset : std::min(piece, size - offset);
        if (!feed(data + offset, length)) return;
        offset += length;
    }
}
