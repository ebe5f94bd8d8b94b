// The C entry point of libvantrell_crypto.so, loaded the way the application
// loads it (dlopen + dlsym), against blocks sealed by OpenSSL here.
#include "gcm_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace {

using namespace vantrell::test;
using namespace Qt::StringLiterals;

using DecryptFn = int32_t (*)(const uint8_t*, const uint8_t*, const uint8_t*, intptr_t, uint8_t*);

// Fill byte for the output buffers. It is not zero, so a call that clears the output on failure is
// noticed just like one that leaves plaintext behind.
constexpr char kSentinel = '\xA5';

// Borrows the array's storage without copying, so the pointer is good only while `data` lives and
// is not modified.
const uint8_t* bytes(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}

// Loads the library once for the whole suite and shares the two function pointers through static
// members. The handle is not closed, so the pointers stay valid for every test that follows.
class NativeCryptoLib : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const QString path = builtCryptoLibraryPath();
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString() << " is missing: build the vantrell_crypto target";
    // RTLD_NOW resolves the library's undefined functions during loading, so a missing dependency
    // fails here and not in the middle of a decrypt call.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    entryPoint = reinterpret_cast<DecryptFn>(dlsym(handle, "vantrell_aes128_gcm_decrypt"));
    moduleFunction = reinterpret_cast<DecryptFn>(dlsym(handle, "vantrellDecrypt"));
  }

  void SetUp() override {
    // dlsym gives null for a name that is not exported. A fatal failure in SetUp keeps the test
    // body from running, so no test calls through a null pointer.
    ASSERT_NE(entryPoint, nullptr);
    ASSERT_NE(moduleFunction, nullptr);
  }

  static inline DecryptFn entryPoint = nullptr;
  static inline DecryptFn moduleFunction = nullptr;
};

TEST_F(NativeCryptoLib, ExportsOnlyTheEntryPointAndItsModuleFunction) {
  // List equality includes the order: 'D' sorts before '_' in byte order, which puts
  // vantrellDecrypt first.
  EXPECT_EQ(exportedSymbols(builtCryptoLibraryPath()),
            QStringList({u"vantrellDecrypt"_s, u"vantrell_aes128_gcm_decrypt"_s}));
}

// One call with every argument spelled out; each case changes what it needs.
struct Call {
  QByteArray key = randomBytes(16);
  QByteArray nonce = randomBytes(12);
  QByteArray plaintext = randomBytes(4096);
  // Built from the three members above, so it has to be declared after them. The default input is
  // 4096 + 16 = 4112 bytes long.
  QByteArray input = sealAes128Gcm(key, nonce, plaintext);
  intptr_t length = input.size();
  bool nullKey = false, nullNonce = false, nullInput = false, nullOutput = false;
};

// `change` edits a fresh Call before it is made. `expected` is 0 for success, -1 for arguments
// refused outright and 1 for a block that fails authentication.
struct ContractCase {
  const char* name;
  std::function<void(Call&)> change;
  int32_t expected;
};

TEST_F(NativeCryptoLib, ResultCodesAndOutputFollowTheContract) {
  // A null pointer or a length of 16 or less expects -1; a well-formed call whose key, nonce,
  // length or bytes do not match expects 1. With the length one short, 4111 bytes remain and their
  // last 16 start one byte early, so the tag is read from the wrong place.
  const std::vector<ContractCase> cases = {
      {"authentic 4 KiB block", [](Call&) {}, 0},
      {"authentic 1 MiB block",
       [](Call& c) {
         // The initializers have already run, so a new plaintext needs a new seal and a new
         // length, or the three would disagree.
         c.plaintext = randomBytes(1 << 20);
         c.input = sealAes128Gcm(c.key, c.nonce, c.plaintext);
         c.length = c.input.size();
       },
       0},
      {"17 bytes: one ciphertext byte and the tag",
       [](Call& c) {
         // 1 + 16 = 17 is the shortest length the contract accepts; 16 is refused below.
         c.plaintext = randomBytes(1);
         c.input = sealAes128Gcm(c.key, c.nonce, c.plaintext);
         c.length = 17;
       },
       0},
      {"null key", [](Call& c) { c.nullKey = true; }, -1},
      {"null nonce", [](Call& c) { c.nullNonce = true; }, -1},
      {"null input", [](Call& c) { c.nullInput = true; }, -1},
      {"null output", [](Call& c) { c.nullOutput = true; }, -1},
      {"length 16: a tag alone", [](Call& c) { c.length = 16; }, -1},
      {"length 16 of a real 16-byte tag-only block",
       [](Call& c) {
         // This tag is genuine for an empty plaintext, so the expected -1 comes from the length
         // and not from a failed authentication.
         c.plaintext.clear();
         c.input = sealAes128Gcm(c.key, c.nonce, c.plaintext);
         c.length = 16;
       },
       -1},
      {"length 0", [](Call& c) { c.length = 0; }, -1},
      {"negative length", [](Call& c) { c.length = -17; }, -1},
      {"wrong key", [](Call& c) { c.key = randomBytes(16); }, 1},
      {"wrong nonce", [](Call& c) { c.nonce = flipBit(c.nonce, 95); }, 1},
      {"length one short (tag misplaced)", [](Call& c) { c.length -= 1; }, 1},
      {"first ciphertext bit flipped", [](Call& c) { c.input = flipBit(c.input, 0); }, 1},
      {"last tag bit flipped", [](Call& c) { c.input = flipBit(c.input, c.input.size() * 8 - 1); }, 1},
  };
  for (const ContractCase& test : cases) {
    SCOPED_TRACE(test.name);
    Call call;
    test.change(call);
    // A sentinel-filled buffer longer than needed shows every byte written.
    const qsizetype plainLength = std::max<qsizetype>(call.length - 16, 0);
    // The clamp above matters for lengths 0 and -17, which would otherwise give a negative size:
    // both get a plain length of 0 and a 64-byte buffer. Length 17 gives 1 + 64 bytes.
    QByteArray output(plainLength + 64, kSentinel);
    const int32_t result =
        entryPoint(call.nullKey ? nullptr : bytes(call.key), call.nullNonce ? nullptr : bytes(call.nonce),
                   call.nullInput ? nullptr : bytes(call.input), call.length,
                   call.nullOutput ? nullptr : reinterpret_cast<uint8_t*>(output.data()));
    EXPECT_EQ(result, test.expected);
    if (result == 0) {
      // Compares with the Call's own plaintext, so a case that expects 0 must keep `plaintext` in
      // step with `input`.
      EXPECT_EQ(output.first(plainLength), call.plaintext.first(plainLength));
      EXPECT_EQ(output.sliced(plainLength), QByteArray(64, kSentinel)) << "wrote past the plaintext";
    } else {
      EXPECT_EQ(output, QByteArray(plainLength + 64, kSentinel)) << "output written on failure";
    }
  }
}

TEST_F(NativeCryptoLib, EveryFlippedBitOfCiphertextOrTagFailsAuthentication) {
  const QByteArray key = randomBytes(16);
  const QByteArray nonce = randomBytes(12);
  const QByteArray sealed = sealAes128Gcm(key, nonce, randomBytes(3));  // 3 ciphertext bytes + tag
  // (3 + 16) * 8 = 152 positions. The fatal assertions stop at the first bit that is wrongly
  // accepted.
  for (qsizetype bit = 0; bit < sealed.size() * 8; ++bit) {
    const QByteArray damaged = flipBit(sealed, bit);
    QByteArray output(3, kSentinel);
    ASSERT_EQ(entryPoint(bytes(key), bytes(nonce), bytes(damaged), damaged.size(),
                         reinterpret_cast<uint8_t*>(output.data())),
              1)
        << "bit " << bit;
    ASSERT_EQ(output, QByteArray(3, kSentinel)) << "bit " << bit;
  }
}

TEST_F(NativeCryptoLib, ModuleFunctionKeepsTheSameContract) {
  const QByteArray key = randomBytes(16);
  const QByteArray nonce = randomBytes(12);
  const QByteArray plaintext = randomBytes(100);
  const QByteArray sealed = sealAes128Gcm(key, nonce, plaintext);
  QByteArray output(100, kSentinel);
  auto* out = reinterpret_cast<uint8_t*>(output.data());
  EXPECT_EQ(moduleFunction(bytes(key), bytes(nonce), bytes(sealed), sealed.size(), out), 0);
  EXPECT_EQ(output, plaintext);
  // Bit 800 lies in byte 100, the first byte of the tag, so the ciphertext itself is intact and
  // just the tag is wrong.
  const QByteArray damaged = flipBit(sealed, 800);
  EXPECT_EQ(moduleFunction(bytes(key), bytes(nonce), bytes(damaged), damaged.size(), out), 1);
  EXPECT_EQ(moduleFunction(bytes(key), bytes(nonce), bytes(sealed), 16, out), -1);
  EXPECT_EQ(moduleFunction(nullptr, bytes(nonce), bytes(sealed), sealed.size(), out), -1);
}

// Two threads with their own keys, mixing authentic and damaged blocks, get the
// results that a run one after the other gives.
TEST_F(NativeCryptoLib, TwoThreadsAtOnceMatchSequentialResults) {
  struct Work {
    // Drawn anew for each Work, so the two threads use different keys. The four vectors run in
    // parallel: index i is the same block in each.
    QByteArray key = randomBytes(16);
    std::vector<QByteArray> nonces, blocks;
    std::vector<int32_t> results;
    std::vector<QByteArray> outputs;
  };
  auto prepare = [](Work& work) {
    // Each block has its own length, from 65536 to 65583 bytes of plaintext. Every fifth one, i =
    // 0, 5, ... 45, is damaged: 10 of 48.
    for (int i = 0; i < 48; ++i) {
      const QByteArray nonce = randomBytes(12);
      QByteArray sealed = sealAes128Gcm(work.key, nonce, randomBytes(64 * 1024 + i));
      if (i % 5 == 0) sealed = flipBit(sealed, i * 97);
      work.nonces.push_back(nonce);
      work.blocks.push_back(sealed);
    }
  };
  auto run = [](DecryptFn decrypt, Work& work) {
    // The same Work is run twice, first in sequence and then on a thread, so the earlier results
    // have to go first.
    work.results.clear();
    work.outputs.clear();
    for (size_t i = 0; i < work.blocks.size(); ++i) {
      QByteArray output(work.blocks[i].size() - 16, kSentinel);
      work.results.push_back(decrypt(bytes(work.key), bytes(work.nonces[i]), bytes(work.blocks[i]),
                                     work.blocks[i].size(), reinterpret_cast<uint8_t*>(output.data())));
      work.outputs.push_back(output);
    }
  };
  Work first, second;
  prepare(first);
  prepare(second);
  run(entryPoint, first);
  run(entryPoint, second);
  // Copies, because the threaded runs clear and refill the vectors inside `first` and `second`.
  const auto firstResults = first.results, secondResults = second.results;
  const auto firstOutputs = first.outputs, secondOutputs = second.outputs;
  // Guards the test itself: without a rejected block the comparison would cover successes alone.
  ASSERT_NE(std::count(firstResults.begin(), firstResults.end(), 1), 0);

  // Each thread writes to its own Work, and both are joined before anything is read, so the test
  // needs no lock.
  std::thread a([&] { run(entryPoint, first); });
  std::thread b([&] { run(entryPoint, second); });
  a.join();
  b.join();
  EXPECT_EQ(first.results, firstResults);
  EXPECT_EQ(second.results, secondResults);
  EXPECT_TRUE(first.outputs == firstOutputs);
  EXPECT_TRUE(second.outputs == secondOutputs);
}

}  // namespace
