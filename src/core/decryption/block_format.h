#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <optional>

namespace vantrell {

// The ".enc" block file of an encrypted capture: the plaintext cut into 1 MiB
// blocks, each sealed on its own with AES-128-GCM (ciphertext then 16-byte tag,
// no associated data), stored back to back without header or trailer.
inline constexpr qint64 kPlainBlockSize = 1'048'576;
inline constexpr qint64 kBlockTagSize = 16;
inline constexpr qint64 kSealedBlockSize = kPlainBlockSize + kBlockTagSize;
inline constexpr qsizetype kBlockIvSize = 12;

// How a block file of a given size splits into sealed blocks.
struct BlockLayout {
  qint64 fileSize = 0;
  qint64 fullBlocks = 0;  // F: sealed blocks of kSealedBlockSize bytes
  qint64 remainder = 0;   // R: the sealed bytes of a shorter last block, 0 when there is none
  qint64 blockCount = 0;  // F, plus 1 when R > 0
  qint64 plaintextLength = 0;

  // Offset and sealed length of block `index` (0-based, below blockCount).
  qint64 blockOffset(qint64 index) const { return index * kSealedBlockSize; }
  qint64 sealedSize(qint64 index) const {
    return (remainder > 0 && index == blockCount - 1) ? remainder : kSealedBlockSize;
  }
};

// The layout of a file of `size` bytes, or nullopt when no valid block file has
// that size: empty, a last block of 1 to 16 bytes (nothing besides the tag), or
// more than 2^32 - 1 full blocks.
std::optional<BlockLayout> blockLayout(qint64 size);

// The nonce of block `index`: the file's 12-byte IV with bytes 8 to 11 replaced
// by the index as an unsigned 32-bit big-endian number.
QByteArray blockNonce(const QByteArray& iv, std::uint32_t index);

}  // namespace vantrell
