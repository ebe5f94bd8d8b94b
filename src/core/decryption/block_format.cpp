/*
 * Computes how a sealed file's size splits into blocks and which nonce each block gets, from its
 * arguments alone.
 */
#include "decryption/block_format.h"

namespace vantrell {

std::optional<BlockLayout> blockLayout(qint64 size) {
  if (size <= 0) return std::nullopt;
  BlockLayout layout;
  layout.fileSize = size;
  layout.fullBlocks = size / kSealedBlockSize;
  layout.remainder = size % kSealedBlockSize;
  if (layout.remainder > 0 && layout.remainder <= kBlockTagSize) return std::nullopt;
  // Keeps every index within 32 bits for blockNonce: with 4,294,967,295 full blocks, a shorter
  // last block still gets index 0xFFFFFFFF.
  if (layout.fullBlocks > qint64{0xFFFFFFFF}) return std::nullopt;
  layout.blockCount = layout.fullBlocks + (layout.remainder > 0 ? 1 : 0);
  layout.plaintextLength =
      layout.fullBlocks * kPlainBlockSize + (layout.remainder > 0 ? layout.remainder - kBlockTagSize : 0);
  return layout;
}

QByteArray blockNonce(const QByteArray& iv, std::uint32_t index) {
  QByteArray nonce = iv.left(8);
  // Index 258 ends the nonce in 00 00 01 02.
  nonce.append(char((index >> 24) & 0xFF));
  nonce.append(char((index >> 16) & 0xFF));
  nonce.append(char((index >> 8) & 0xFF));
  nonce.append(char(index & 0xFF));
  return nonce;
}

}  // namespace vantrell
