#include "mime/libraries.h"

#include "console/messages.h"
#include "platform/run_end.h"
#include "platform/shared_library.h"

namespace {

// The libraries of Debian 12's libgmime-3.0-0 and libssl3, which the build
// checks are there.
constexpr const char* kGmime = "libgmime-3.0.so.0";
constexpr const char* kCrypto = "libcrypto.so.3";

// `what` is a library's soname or a symbol's name, so one message serves both failures; being
// noreturn, it lets load and find carry on without an error path.
[[noreturn]] void fail_to_load(const char* what) {
    show_error("**ERROR** Cannot load %s: %s", what, library_error());
    end_run(1);
}

void* load(const char* soname) {
    void* library = load_library(soname);
    if (library == nullptr) fail_to_load(soname);
    return library;
}

// F is deduced from the table member, whose type comes from the library's own header. The name is
// only a string, so the compiler cannot notice one paired with the wrong member.
template <typename F>
void find(void* library, const char* name, F& call) {
    void* address = library_symbol(library, name);
    if (address == nullptr) fail_to_load(name);
    call = reinterpret_cast<F>(address);
}

MimeLibraries loaded() {
    void* gmime = load(kGmime);
    void* crypto = load(kCrypto);
    MimeLibraries l{};
    find(gmime, "g_mime_init", l.mime_init);
    find(gmime, "g_mime_parser_options_new", l.parser_options_new);
    find(gmime, "g_mime_content_type_parse", l.content_type_parse);
    find(gmime, "g_mime_content_type_get_media_type", l.content_type_media_type);
    find(gmime, "g_mime_content_type_get_media_subtype", l.content_type_media_subtype);
    find(gmime, "g_mime_content_type_get_parameters", l.content_type_parameters);
    find(gmime, "g_mime_content_disposition_parse", l.content_disposition_parse);
    find(gmime, "g_mime_content_disposition_get_disposition", l.content_disposition_disposition);
    find(gmime, "g_mime_content_disposition_get_parameters", l.content_disposition_parameters);
    find(gmime, "g_mime_param_list_length", l.param_list_length);
    find(gmime, "g_mime_param_list_get_parameter_at", l.param_list_parameter_at);
    find(gmime, "g_mime_param_get_name", l.param_name);
    find(gmime, "g_mime_param_get_value", l.param_value);
    find(gmime, "g_mime_param_get_encoding_method", l.param_encoding_method);
    // GLib's, through the libraries GMime needs.
    find(gmime, "g_ascii_strcasecmp", l.ascii_strcasecmp);
    find(gmime, "g_object_unref", l.object_unref);
    find(crypto, "OPENSSL_init_crypto", l.init_crypto);
    find(crypto, "EVP_MD_CTX_new", l.md_ctx_new);
    find(crypto, "EVP_MD_CTX_free", l.md_ctx_free);
    find(crypto, "EVP_md5", l.md5);
    find(crypto, "EVP_DigestInit_ex", l.digest_init);
    find(crypto, "EVP_DigestUpdate", l.digest_update);
    find(crypto, "EVP_DigestFinal_ex", l.digest_final);
    // GMime takes the charset in which it reads bytes that are no UTF-8 (a
    // raw 8-bit name, an RFC 2231 value that does not convert) from the
    // locale the environment names, once, as it starts: Latin-1 under "C" or
    // none, else the program's own, "C", in which no such byte converts and
    // each keeps as it is. Names keep their bytes whatever the user's locale,
    // so it starts with the environment naming another.
    start_library_under_locale("C.UTF-8", l.mime_init);
    // MD5 needs nothing of the system's OpenSSL configuration, which would
    // cost memory to read and could even forbid MD5 (a FIPS setting): only
    // the default provider is used.
    l.init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
    return l;
}

}  // namespace

const MimeLibraries& mime_libraries() {
    // A local static is initialised once, even if several threads arrive together; the others wait
    // for it.
    static const MimeLibraries libraries = loaded();
    return libraries;
}

void mime_start_run() { mime_libraries(); }
