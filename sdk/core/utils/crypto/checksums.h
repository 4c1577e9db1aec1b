#pragma once

#include "sdk/core/utils/crypto/hashes.h"

namespace Zuro::Utils::Crypto {

// CRC handles; each takes its implementation from the factory slot of its kind. Digests are the checksum
// most significant byte first.
class CRC32 : public ForwardingHash {
public:
    CRC32();
};

class CRC32C : public ForwardingHash {
public:
    CRC32C();
};

class CRC64 : public ForwardingHash {
public:
    CRC64();
};

}  // namespace Zuro::Utils::Crypto

namespace Zuro::Utils::Checksum {

// xxHash handles with seed 0; they build their implementation directly, without a factory.
class XXHash64 : public Crypto::ForwardingHash {
public:
    XXHash64();
};

class XXHash3 : public Crypto::ForwardingHash {
public:
    XXHash3();
};

class XXHash128 : public Crypto::ForwardingHash {
public:
    XXHash128();
};

}  // namespace Zuro::Utils::Checksum
