#pragma once
// A self-signed certificate for the HTTPS side of registry-sim, valid for
// 127.0.0.1 and localhost. Clients trust it by naming the certificate file
// as their CA file.
#include <filesystem>

namespace corvano::sim {

// Writes a new key and certificate (PEM); throws std::runtime_error on failure.
void CreateSelfSignedCertificate(const std::filesystem::path& certFile,
                                 const std::filesystem::path& keyFile);

}  // namespace corvano::sim
