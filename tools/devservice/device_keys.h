#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantrell::devservice {

// Whether `pem` is an unencrypted RSA-2048 private key in PEM form.
bool isDevicePrivateKey(const std::string& pem);

// Opens a preview envelope (Base64 of the RSAES-OAEP-SHA-256 wrapped content key)
// with the device's private key; nullopt for any malformed envelope or a key
// that does not fit. The content key comes back as Base64.
std::optional<std::string> unwrapEnvelope(const std::string& privateKeyPem, std::string_view envelopeBase64);

}  // namespace vantrell::devservice
