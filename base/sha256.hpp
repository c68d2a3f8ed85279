// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104), for the signatures chat services ask of signed
// webhooks. Written here because the Windows build has no crypto library to lean on.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// The 32-byte digest of bytes, as raw bytes.
std::string sha256(std::string_view bytes);

// The 32-byte HMAC-SHA256 of message under key, as raw bytes.
std::string hmacSha256(std::string_view key, std::string_view message);

// Lower-case hexadecimal of bytes, for tests and diagnostics.
std::string hexText(std::string_view bytes);
