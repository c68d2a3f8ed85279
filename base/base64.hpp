// Base64 (RFC 4648, standard alphabet with padding), the form etcd's JSON API gives keys and
// values in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The base64 text of bytes.
std::string encodeBase64(std::string_view bytes);

// The bytes of a padded base64 text; nullopt when it holds any other character or a wrong length.
std::optional<std::string> decodeBase64(std::string_view text);
