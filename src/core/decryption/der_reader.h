#pragma once

#include <QByteArrayView>
#include <QList>

#include <optional>

namespace vantrell::detail {

// One ASN.1 DER element: its tag byte and its content.
struct DerElement {
  unsigned char tag = 0;
  QByteArrayView content;
};

inline constexpr unsigned char kDerInteger = 0x02;
inline constexpr unsigned char kDerOctetString = 0x04;
inline constexpr unsigned char kDerSequence = 0x30;

// Reads the elements of a DER encoding one after another. Only the definite,
// minimal length forms and single-byte tags are accepted; anything else, or an
// element that runs past the end, ends the reading with nullopt.
class DerReader {
 public:
  explicit DerReader(QByteArrayView bytes) : _bytes(bytes) {}

  bool atEnd() const { return _offset >= _bytes.size(); }
  // The next element, or nullopt when it is malformed or there is none.
  std::optional<DerElement> next();

 private:
  QByteArrayView _bytes;
  qsizetype _offset = 0;
};

// The elements of a SEQUENCE's content, or nullopt when any is malformed.
std::optional<QList<DerElement>> derChildren(QByteArrayView content);

}  // namespace vantrell::detail
