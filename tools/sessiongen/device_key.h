#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

namespace vantrell::sessiongen {

// The capture device's RSA-2048 key pair: the public half wraps each batch's
// content key, the private half goes to the reference service (and tests).
class DeviceKeyPair {
 public:
  // A fresh key pair (public exponent 65537).
  static DeviceKeyPair generate();
  // The key pair of an RSA-2048 private key in a PEM file (PKCS#8 or PKCS#1,
  // unencrypted). Throws GenError when it cannot be read or has another shape.
  static DeviceKeyPair load(const QString& pemPath);

  // Unencrypted PKCS#8 PEM ("-----BEGIN PRIVATE KEY-----").
  QByteArray privateKeyPem() const;
  // RSAES-OAEP with SHA-256 and MGF1-SHA-256, empty label: 256 bytes.
  QByteArray wrap(const QByteArray& contentKey) const;

 private:
  struct Free {
    void operator()(evp_pkey_st* key) const;
  };
  explicit DeviceKeyPair(evp_pkey_st* key) : _key(key) {}
  std::unique_ptr<evp_pkey_st, Free> _key;
};

}  // namespace vantrell::sessiongen
