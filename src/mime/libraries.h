// The calls of GMime 3 (the parameters of MIME headers) and of
// OpenSSL's libcrypto (MD5) that the MIME code makes, through libraries loaded
// as a run with /a starts: linked, every run, /a or not, would carry their
// pages (some 6 MiB).
#pragma once

#include <gmime/gmime.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

/// GMime's, GLib's and libcrypto's calls, once loaded.
struct MimeLibraries {
    decltype(&g_mime_init) mime_init;
    decltype(&g_mime_parser_options_new) parser_options_new;
    decltype(&g_mime_content_type_parse) content_type_parse;
    decltype(&g_mime_content_type_get_media_type) content_type_media_type;
    decltype(&g_mime_content_type_get_media_subtype) content_type_media_subtype;
    decltype(&g_mime_content_type_get_parameters) content_type_parameters;
    decltype(&g_mime_content_disposition_parse) content_disposition_parse;
    decltype(&g_mime_content_disposition_get_disposition) content_disposition_disposition;
    decltype(&g_mime_content_disposition_get_parameters) content_disposition_parameters;
    decltype(&g_mime_param_list_length) param_list_length;
    decltype(&g_mime_param_list_get_parameter_at) param_list_parameter_at;
    decltype(&g_mime_param_get_name) param_name;
    decltype(&g_mime_param_get_value) param_value;
    decltype(&g_mime_param_get_encoding_method) param_encoding_method;
    decltype(&g_ascii_strcasecmp) ascii_strcasecmp;
    decltype(&g_object_unref) object_unref;
    decltype(&OPENSSL_init_crypto) init_crypto;
    decltype(&EVP_MD_CTX_new) md_ctx_new;
    decltype(&EVP_MD_CTX_free) md_ctx_free;
    decltype(&EVP_md5) md5;
    decltype(&EVP_DigestInit_ex) digest_init;
    decltype(&EVP_DigestUpdate) digest_update;
    decltype(&EVP_DigestFinal_ex) digest_final;
};

/// The calls, loaded on first use (GMime initialised). A library that cannot
/// be loaded shows "**ERROR** Cannot load %s: %s" and ends the run with
/// exit code 1: the package depends on both, so only a broken system gets there.
const MimeLibraries& mime_libraries();

/// Loads the calls at the start of a run with /a, while the run has no thread
/// but its own (GMime is started with the environment set for it).
void mime_start_run();
