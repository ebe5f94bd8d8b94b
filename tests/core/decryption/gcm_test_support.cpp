#include "gcm_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace vantrell::test {

using namespace Qt::StringLiterals;

QByteArray randomBytes(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  if (size > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  return bytes;
}

QByteArray sealAes128Gcm(const QByteArray& key, const QByteArray& nonce, const QByteArray& plaintext) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  QByteArray sealed(plaintext.size() + 16, Qt::Uninitialized);
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  int written = 0;
  int tail = 0;
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()),
                         reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
      EVP_EncryptUpdate(ctx.get(), out, &written,
                        reinterpret_cast<const unsigned char*>(plaintext.constData()),
                        static_cast<int>(plaintext.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out + plaintext.size()) == 1;
  if (!ok || key.size() != 16 || written + tail != plaintext.size())
    throw std::runtime_error("sealing failed");
  return sealed;
}

QByteArray flipBit(QByteArray block, qsizetype bit) {
  block[bit / 8] = static_cast<char>(block.at(bit / 8) ^ (1 << (bit % 8)));
  return block;
}

QString builtCryptoLibraryPath() {
#ifdef VANTRELL_CRYPTO_LIBRARY_PATH
  return QStringLiteral(VANTRELL_CRYPTO_LIBRARY_PATH);
#else
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + u"/../lib/libvantrell_crypto.so"_s);
#endif
}

QString libraryWithoutEntryPoint() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&EVP_CIPHER_CTX_new), &info) == 0 || info.dli_fname == nullptr) {
    throw std::runtime_error("cannot locate libcrypto");
  }
  return QFile::decodeName(info.dli_fname);
}

QStringList exportedSymbols(const QString& libraryPath) {
  QFile file(libraryPath);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open library");
  const QByteArray image = file.readAll();
  auto at = [&](qsizetype offset, qsizetype size) {
    if (offset < 0 || size < 0 || offset + size > image.size())
      throw std::runtime_error("truncated ELF file");
    return image.constData() + offset;
  };
  Elf64_Ehdr header;
  std::memcpy(&header, at(0, sizeof header), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) {
    throw std::runtime_error("not a 64-bit ELF file");
  }
  auto section = [&](qsizetype index) {
    Elf64_Shdr s;
    std::memcpy(&s, at(static_cast<qsizetype>(header.e_shoff) + index * header.e_shentsize, sizeof s),
                sizeof s);
    return s;
  };
  QStringList names;
  for (qsizetype i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (qsizetype offset = 0; offset + qsizetype{sizeof(Elf64_Sym)} <= qsizetype(symbols.sh_size);
         offset += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, at(static_cast<qsizetype>(symbols.sh_offset) + offset, sizeof symbol),
                  sizeof symbol);
      const int binding = ELF64_ST_BIND(symbol.st_info);
      if (symbol.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      const auto nameOffset = static_cast<qsizetype>(strings.sh_offset + symbol.st_name);
      const char* name = at(nameOffset, 1);
      names.append(QString::fromLatin1(name, qstrnlen(name, static_cast<uint>(image.size() - nameOffset))));
    }
  }
  names.sort();
  return names;
}

}  // namespace vantrell::test
