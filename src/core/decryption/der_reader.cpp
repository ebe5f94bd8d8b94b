#include "decryption/der_reader.h"

#include <QList>

namespace vantrell::detail {

std::optional<DerElement> DerReader::next() {
  const qsizetype size = _bytes.size();
  if (_offset + 2 > size) return std::nullopt;
  const auto* data = reinterpret_cast<const unsigned char*>(_bytes.data());
  const unsigned char tag = data[_offset];
  if ((tag & 0x1F) == 0x1F) return std::nullopt;  // multi-byte tag numbers never occur in keys
  qsizetype position = _offset + 1;
  const unsigned char first = data[position++];
  qsizetype length = 0;
  if (first < 0x80) {
    length = first;
  } else {
    const int count = first & 0x7F;
    // 0x80 is the indefinite form (not DER); more than 4 length bytes is never a key.
    if (count == 0 || count > 4 || position + count > size) return std::nullopt;
    if (data[position] == 0) return std::nullopt;  // not minimal
    for (int i = 0; i < count; ++i) length = (length << 8) | data[position++];
    if (length < 0x80) return std::nullopt;  // not minimal
  }
  if (length > size - position) return std::nullopt;
  DerElement element{tag, _bytes.sliced(position, length)};
  _offset = position + length;
  return element;
}

std::optional<QList<DerElement>> derChildren(QByteArrayView content) {
  QList<DerElement> children;
  DerReader reader(content);
  while (!reader.atEnd()) {
    auto element = reader.next();
    if (!element) return std::nullopt;
    children.append(*element);
  }
  return children;
}

}  // namespace vantrell::detail
