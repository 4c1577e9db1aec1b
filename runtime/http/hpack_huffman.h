#pragma once

// The static Huffman code with which HPACK compresses header strings.

#ifdef __cplusplus
extern "C" {
#endif

struct zuro_huffman_symbol_coder;

struct zuro_huffman_symbol_coder* zuro_hpack_get_huffman_symbol_coder(void);

#ifdef __cplusplus
}
#endif
