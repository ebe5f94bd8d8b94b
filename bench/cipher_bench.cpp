// Opening sealed 1 MiB AES-128-GCM blocks through libvantrell_crypto.so (the
// native path, loaded with dlopen from bin/../lib as the app does) against the
// in-process OpenSSL fallback, on the same blocks in the same run.
//
//   bench_cipher [--blocks N (512)] [--rounds N (7)] [--quick (16 blocks, 1 round)]
//
// Each round opens every block once on each path, alternating which path goes
// first; the ratio is native / in-process (below 1: the native path is faster).
// rss_mib is the peak of this process, which holds the sealed blocks of both.

#include "bench_support.h"
#include "decryption/native_aes_gcm.h"

#include <QCoreApplication>
#include <QStringList>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell::bench;

namespace {

constexpr int kBlockBytes = 1024 * 1024;
constexpr int kTagBytes = 16;

QByteArray randomBytes(int size) {
  QByteArray bytes(size, Qt::Uninitialized);
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), size) != 1) fail("no random bytes");
  return bytes;
}

// The capture format's nonce: the file IV's first 8 bytes, then the block index.
QByteArray nonceFor(const QByteArray& iv, uint32_t index) {
  QByteArray nonce = iv.first(8);
  for (int shift = 24; shift >= 0; shift -= 8) nonce.append(char((index >> shift) & 0xff));
  return nonce;
}

QByteArray seal(const QByteArray& key, const QByteArray& nonce, const QByteArray& plain) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  QByteArray out(plain.size() + kTagBytes, Qt::Uninitialized);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  int len = 0;
  int tail = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
      EVP_EncryptUpdate(ctx, o, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                        int(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, o + len, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, o + len + tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) fail("cannot seal a block");
  return out;
}

struct Blocks {
  QByteArray key;
  std::vector<QByteArray> sealed;
  std::vector<QByteArray> nonces;
};

// One cipher per pass, as an export file task has; every block must open.
double openAll(const Blocks& blocks, const QString* libraryPath, bool expectNative, uint64_t& checksum) {
  return seconds([&] {
    vantrell::NativeAesGcm cipher =
        libraryPath ? vantrell::NativeAesGcm(blocks.key, *libraryPath) : vantrell::NativeAesGcm(blocks.key);
    if (cipher.usesNativeLibrary() != expectNative) {
      fail(expectNative
               ? "libvantrell_crypto.so was not found at bin/../lib: build the vantrell_crypto target"
               : "the fallback cipher loaded a native library");
    }
    for (size_t i = 0; i < blocks.sealed.size(); ++i) {
      const QByteArray plain = cipher.decrypt(blocks.sealed[i], blocks.nonces[i]);
      checksum += uint8_t(plain.at(plain.size() / 2)) + uint64_t(plain.size());
    }
    cipher.close();
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_cipher");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int blockCount = intOption(args, u"--blocks"_s, quick ? 16 : 512);
  const int rounds = intOption(args, u"--rounds"_s, quick ? 1 : 7);

  Blocks blocks;
  blocks.key = randomBytes(16);
  const QByteArray iv = randomBytes(12);
  const QByteArray plain = randomBytes(kBlockBytes);
  for (int i = 0; i < blockCount; ++i) {
    blocks.nonces.push_back(nonceFor(iv, uint32_t(i)));
    blocks.sealed.push_back(seal(blocks.key, blocks.nonces.back(), plain));
  }

  const QString inProcessOnly;  // an empty library path: the fallback alone
  uint64_t nativeSum = 0;
  uint64_t fallbackSum = 0;
  // Warm both paths (library load, page cache of the blocks) untimed.
  openAll(blocks, nullptr, true, nativeSum);
  openAll(blocks, &inProcessOnly, false, fallbackSum);
  if (nativeSum != fallbackSum) fail("the two paths gave different plaintext");

  std::vector<double> nativeTimes;
  std::vector<double> fallbackTimes;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      nativeTimes.push_back(openAll(blocks, nullptr, true, nativeSum));
      fallbackTimes.push_back(openAll(blocks, &inProcessOnly, false, fallbackSum));
    } else {
      fallbackTimes.push_back(openAll(blocks, &inProcessOnly, false, fallbackSum));
      nativeTimes.push_back(openAll(blocks, nullptr, true, nativeSum));
    }
  }
  if (nativeSum != fallbackSum) fail("the two paths gave different plaintext");

  const double oursS = median(nativeTimes);
  const double baseS = median(fallbackTimes);
  const double mib = double(blockCount) * kBlockBytes / (1024.0 * 1024.0);
  std::printf("%d sealed 1 MiB blocks, %d rounds: native %.0f MiB/s, in-process %.0f MiB/s\n", blockCount,
              rounds, mib / oursS, mib / baseS);
  printResult("cipher_1mib", "openssl-in-process", oursS, baseS);
  return 0;
}
