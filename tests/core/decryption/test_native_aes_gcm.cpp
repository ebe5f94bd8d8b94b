// NativeAesGcm through the built native library and through the in-process
// fallback (no library, a missing file, a library without the entry point).
#include "decryption/native_aes_gcm.h"
#include "gcm_test_support.h"
#include "util/errors.h"

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace vantrell;
using namespace vantrell::test;
using namespace Qt::StringLiterals;

// Runs fn and returns the type and text of what it threw ("" when it did not).
QString failureOf(const std::function<void()>& fn) {
  // Specific types come before std::exception, which would otherwise catch the logic errors too.
  // The type name in the result lets a test tell apart two exceptions with the same text.
  try {
    fn();
  } catch (const CipherAuthenticationError& e) {
    return u"CipherAuthenticationError: "_s + QString::fromUtf8(e.what());
  } catch (const FormatError& e) {
    return u"FormatError: "_s + e.message();
  } catch (const std::logic_error& e) {
    return u"logic_error: "_s + QString::fromUtf8(e.what());
  } catch (const std::exception& e) {
    return u"other: "_s + QString::fromUtf8(e.what());
  }
  return {};
}

// The path is a function, so building the table during static initialisation looks nothing up;
// SetUp calls it when a test starts. The native flag is the outcome expected for that path.
struct LibraryChoice {
  const char* name;
  std::function<QString()> path;
  bool native;
};

// The names become test name suffixes, so they must be unique and free of spaces and punctuation.
const LibraryChoice kChoices[] = {
    {"BuiltLibrary", [] { return builtCryptoLibraryPath(); }, true},
    {"NoLibrary", [] { return QString(); }, false},
    {"MissingFile", [] { return QDir::tempPath() + u"/no-such-dir/libvantrell_crypto.so"_s; }, false},
    {"LibraryWithoutEntryPoint", [] { return libraryWithoutEntryPoint(); }, false},
};

class NativeAesGcmPaths : public ::testing::TestWithParam<LibraryChoice> {
 protected:
  void SetUp() override {
    // The cipher needs a key at construction, hence the optional filled here. The assertion stops
    // the test if the wrong path was taken; otherwise a library that failed to load would let the
    // native cases pass on the fallback.
    cipher.emplace(key, GetParam().path());
    ASSERT_EQ(cipher->usesNativeLibrary(), GetParam().native);
  }

  QByteArray key = randomBytes(16);
  std::optional<NativeAesGcm> cipher;
};

TEST_P(NativeAesGcmPaths, DecryptsAuthenticBlocksOfEverySize) {
  // The small sizes lie around the 16-byte AES block, where partial-block handling can go wrong;
  // the largest is 1,048,576 bytes.
  for (qsizetype size : {1, 2, 15, 16, 17, 4096, 1 << 20}) {
    SCOPED_TRACE(size);
    const QByteArray nonce = randomBytes(12);
    const QByteArray plaintext = randomBytes(size);
    EXPECT_EQ(cipher->decrypt(sealAes128Gcm(key, nonce, plaintext), nonce), plaintext);
  }
}

TEST_P(NativeAesGcmPaths, DamagedBlocksFailAuthenticationAndLeaveTheCipherUsable) {
  const QByteArray nonce = randomBytes(12);
  const QByteArray plaintext = randomBytes(1000);
  const QByteArray sealed = sealAes128Gcm(key, nonce, plaintext);
  // Bit 4321 lies in byte 540 of the 1000-byte ciphertext. The sealed block has 1016 bytes, so the
  // tag case flips bit 8125, in the last byte.
  const std::vector<std::pair<const char*, std::function<void()>>> damaged = {
      {"ciphertext bit", [&] { cipher->decrypt(flipBit(sealed, 4321), nonce); }},
      {"tag bit", [&] { cipher->decrypt(flipBit(sealed, sealed.size() * 8 - 3), nonce); }},
      {"wrong nonce", [&] { cipher->decrypt(sealed, flipBit(nonce, 7)); }},
      {"other key", [&] { cipher->decrypt(sealAes128Gcm(randomBytes(16), nonce, plaintext), nonce); }},
  };
  for (const auto& [name, decrypt] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf(decrypt), u"CipherAuthenticationError: AES-GCM authentication failed"_s);
    // The intact block is decrypted after each failure, with the same instance, to show that a
    // rejected block leaves no state behind.
    EXPECT_EQ(cipher->decrypt(sealed, nonce), plaintext);
  }
}

TEST_P(NativeAesGcmPaths, RejectsBadBlockAndNonceLengths) {
  const QByteArray nonce = randomBytes(12);
  const QByteArray sealed = sealAes128Gcm(key, nonce, randomBytes(32));
  const QString lengthError = u"FormatError: Invalid AES-GCM block or nonce length"_s;
  // The first 16 bytes are as long as a tag, leaving no ciphertext; 17 is the shortest length
  // accepted.
  for (qsizetype size : {0, 1, 16}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(failureOf([&] { cipher->decrypt(sealed.first(size), nonce); }), lengthError);
  }
  // Lengths just below and above the required 12 are included. They must give the length error,
  // not an authentication failure.
  for (qsizetype size : {0, 11, 13, 16}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(failureOf([&] { cipher->decrypt(sealed, randomBytes(size)); }), lengthError);
  }
  // A tag-only block that OpenSSL would accept is still refused.
  EXPECT_EQ(failureOf([&] { cipher->decrypt(sealAes128Gcm(key, nonce, {}), nonce); }), lengthError);
}

TEST_P(NativeAesGcmPaths, ClosedCipherRefusesEveryBlockAndClosesTwiceHarmlessly) {
  const QByteArray nonce = randomBytes(12);
  const QByteArray sealed = sealAes128Gcm(key, nonce, randomBytes(64));
  cipher->close();
  cipher->close();
  EXPECT_EQ(failureOf([&] { cipher->decrypt(sealed, nonce); }), u"logic_error: Cipher closed"_s);
  // Being closed is reported before any length problem.
  EXPECT_EQ(failureOf([&] { cipher->decrypt({}, {}); }), u"logic_error: Cipher closed"_s);
}

INSTANTIATE_TEST_SUITE_P(NativeAesGcm, NativeAesGcmPaths, ::testing::ValuesIn(kChoices),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NativeAesGcm, KeyOfWrongLengthFailsAtConstruction) {
  // A 32-byte key is valid AES-256 but refused here, since this cipher takes 16-byte keys.
  for (qsizetype size : {0, 15, 17, 32}) {
    SCOPED_TRACE(size);
    const QByteArray key = randomBytes(size);
    // The first form uses the standard library lookup and the second forces the fallback, so both
    // must check the key.
    EXPECT_EQ(failureOf([&] { NativeAesGcm cipher(key); }), u"FormatError: Invalid AES key length"_s);
    EXPECT_EQ(failureOf([&] { NativeAesGcm cipher(key, QString()); }),
              u"FormatError: Invalid AES key length"_s);
  }
}

TEST(NativeAesGcm, StandardLookupFindsTheLibraryBesideTheExecutable) {
  // cleanPath removes the "..", so an executable in /x/bin gives /x/lib/libvantrell_crypto.so. The
  // second check shows that the one-argument constructor really loads a library.
  EXPECT_EQ(NativeAesGcm::defaultLibraryPath(),
            QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../lib/libvantrell_crypto.so"_s));
  EXPECT_TRUE(NativeAesGcm(randomBytes(16)).usesNativeLibrary());
}

// Same blocks through both paths: same plaintext, same error, block by block.
TEST(NativeAesGcm, NativeAndFallbackPathsAgree) {
  const QByteArray key = randomBytes(16);
  NativeAesGcm native(key, builtCryptoLibraryPath());
  NativeAesGcm fallback(key, QString());
  ASSERT_TRUE(native.usesNativeLibrary());
  ASSERT_FALSE(fallback.usesNativeLibrary());
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    QByteArray nonce = randomBytes(12);
    QByteArray block = sealAes128Gcm(key, nonce, randomBytes(i * 1013 + 1));
    // The index picks the damage: remainder 1 of 4 flips a block bit, 2 flips a nonce bit, and 3
    // of 8 cuts the block to at most 16 bytes. For example, 19 leaves 2 bytes. Multiples of 4 and
    // remainder 7 of 8 stay intact.
    if (i % 4 == 1) block = flipBit(block, i * 31);
    if (i % 4 == 2) nonce = flipBit(nonce, i);
    if (i % 8 == 3) block.truncate(i % 17);
    QByteArray fromNative, fromFallback;
    const QString nativeError = failureOf([&] { fromNative = native.decrypt(block, nonce); });
    const QString fallbackError = failureOf([&] { fromFallback = fallback.decrypt(block, nonce); });
    EXPECT_EQ(nativeError, fallbackError);
    // After a failure both arrays are still empty, so this comparison says something for the
    // intact blocks.
    EXPECT_EQ(fromNative, fromFallback);
    // Without this, two paths that failed on everything in the same way would agree and pass.
    EXPECT_EQ(nativeError.isEmpty(), i % 4 == 0 || (i % 4 == 3 && i % 8 != 3));
  }
}

// Worker threads each own an instance, native and fallback side by side.
TEST(NativeAesGcm, InstancesOnManyThreadsAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kBlocks = 24;
  // Inputs are prepared before the threads start. Each thread then uses its own entry and no
  // vector is resized, so no lock is needed.
  struct Work {
    QByteArray key = randomBytes(16);
    std::vector<QByteArray> nonces, blocks, plaintexts;
    int mismatches = 0;
    QString failure;
  };
  std::vector<Work> works(kThreads);
  for (Work& work : works) {
    for (int i = 0; i < kBlocks; ++i) {
      work.nonces.push_back(randomBytes(12));
      work.plaintexts.push_back(randomBytes(32 * 1024 + i));
      work.blocks.push_back(sealAes128Gcm(work.key, work.nonces.back(), work.plaintexts.back()));
    }
  }
  const QString libraryPath = builtCryptoLibraryPath();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The entry is captured by reference so results reach the main thread, and the path by value
    // because it is a temporary. Even-numbered threads load the library, odd ones use the
    // fallback.
    threads.emplace_back([&work = works[t], path = t % 2 == 0 ? libraryPath : QString()] {
      // An exception leaving a thread function would terminate the process, so it is caught and
      // stored as text.
      work.failure = failureOf([&] {
        NativeAesGcm cipher(work.key, path);
        for (int i = 0; i < kBlocks; ++i) {
          if (cipher.decrypt(work.blocks[i], work.nonces[i]) != work.plaintexts[i]) ++work.mismatches;
        }
        cipher.close();
      });
    });
  }
  // The results are read after the joins, when no thread can still be writing them.
  for (std::thread& thread : threads) thread.join();
  for (const Work& work : works) {
    EXPECT_EQ(work.failure, QString());
    EXPECT_EQ(work.mismatches, 0);
  }
}

}  // namespace
