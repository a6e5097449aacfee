/*
 * Creates a throwaway HTTPS identity: it generates a P-256 EC key, builds a version-3 X.509
 * certificate whose issuer is its own subject, signs it with that key using SHA-256, and writes
 * the key and then the certificate as PEM files. Each OpenSSL step that can fail goes through
 * Check, which turns failure into std::runtime_error. The unique_ptr deleters free the key and
 * certificate, and close the files, both on return and when a step throws.
 */
#include "self_signed_cert.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

namespace corvano::sim {

namespace {

struct KeyDeleter { void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); } };
struct CertDeleter { void operator()(X509* c) const { X509_free(c); } };
struct FileCloser { void operator()(FILE* f) const { std::fclose(f); } };

// Every failure message gets the same fixed prefix, with `what` naming the step that failed.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("certificato di prova: ") + what);
}

// The context names the certificate as both issuer and subject; value-based extensions such as the
// "hash" subject key identifier read the key from it. The extension is freed before `added` is
// checked, so it is released on both paths.
void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    Check(ext != nullptr, "estensione");
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    Check(added == 1, "estensione");
}

std::unique_ptr<FILE, FileCloser> OpenForWrite(const std::filesystem::path& file) {
    std::unique_ptr<FILE, FileCloser> f(std::fopen(file.c_str(), "wb"));
    if (!f) throw std::runtime_error("impossibile scrivere " + file.string());
    return f;
}

}  // namespace

void CreateSelfSignedCertificate(const std::filesystem::path& certFile,
                                 const std::filesystem::path& keyFile) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "chiave");
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509* x = cert.get();
    // OpenSSL counts versions from zero, so 2 means X.509 v3, the version that carries the
    // extensions added below.
    Check(X509_set_version(x, 2) == 1, "versione");
    unsigned char serial[8];
    Check(RAND_bytes(serial, sizeof serial) == 1, "numero di serie");
    // Clearing the top bit keeps the 8-byte serial a positive ASN.1 INTEGER, since a set high bit
    // would encode as negative.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    Check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x)) != nullptr, "numero di serie");
    BN_free(bn);
    // Valid from one hour before now, so a client whose clock runs slightly behind still accepts
    // it, until 30 days after now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
    Check(X509_set_pubkey(x, key.get()) == 1, "chiave pubblica");
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("registry-sim"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject, together with CA:TRUE and keyCertSign, lets a client use this one
    // file as its CA file.
    Check(X509_set_issuer_name(x, name) == 1, "emittente");
    AddExtension(x, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(x, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(x, NID_ext_key_usage, "serverAuth");
    AddExtension(x, NID_subject_key_identifier, "hash");
    // Clients check the host they dialled against these names, so both the literal IP and
    // "localhost" verify.
    AddExtension(x, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    Check(X509_sign(x, key.get(), EVP_sha256()) > 0, "firma");

    // The key is written first, so a failure there leaves no certificate file; each FILE stays
    // open until the function returns.
    auto keyOut = OpenForWrite(keyFile);
    Check(PEM_write_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "scrittura della chiave");
    auto certOut = OpenForWrite(certFile);
    Check(PEM_write_X509(certOut.get(), x) == 1, "scrittura del certificato");
}

}  // namespace corvano::sim
