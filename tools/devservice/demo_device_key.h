#pragma once

namespace vantrell::devservice {

// The seeded encrypted device: its serial and its fixed RSA-2048 private key
// (unencrypted PKCS#8 PEM), so demo folders made with it stay exportable across
// restarts and fresh data folders.
extern const char* const kDemoDeviceSerial;
extern const char* const kDemoDevicePrivateKeyPem;

}  // namespace vantrell::devservice
