#include "platform/win32/code_page.hpp"

#include <array>

#include "platform/output_encoding.hpp"
#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

namespace {

// Pieces converted at once; only a piece that holds an undefined sequence is gone through
// character by character.
constexpr std::size_t k_piece = 64 * 1024;
constexpr char k_replacement[] = "\xEF\xBF\xBD";

// Converts the whole of bytes, failing on any sequence the code page does not define. Code pages
// that cannot report such sequences (MB_ERR_INVALID_CHARS is refused) convert as the system does.
bool convertStrict(unsigned codePage, std::string_view bytes, std::wstring& wide) {
    wide.clear();
    if (bytes.empty()) {
        return true;
    }
    const int size = static_cast<int>(bytes.size());
    DWORD flags = MB_ERR_INVALID_CHARS;
    int length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    if (length == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        length = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
    }
    if (length == 0) {
        return false;
    }
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(codePage, flags, bytes.data(), size, wide.data(), length) == length;
}

// A code page and its lead bytes (those that start a two-byte character), from GetCPInfo.
struct CodePage {
    explicit CodePage(unsigned codePage) : id(codePage) {
        CPINFO info{};
        if (!GetCPInfo(id, &info) || info.MaxCharSize != 2) {
            return;
        }
        for (std::size_t i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
            for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) {
                lead[b] = true;
            }
        }
    }

    // The length of the character that starts bytes[pos]: two for a lead byte with a byte after
    // it, else one.
    std::size_t characterLength(std::string_view bytes, std::size_t pos) const {
        return lead[static_cast<unsigned char>(bytes[pos])] && pos + 1 < bytes.size() ? 2 : 1;
    }

    unsigned id;
    std::array<bool, 256> lead{};
};

// The end of the piece that starts at pos: at most k_piece bytes, never between a lead byte and
// its trail byte.
std::size_t pieceEnd(const CodePage& codePage, std::string_view bytes, std::size_t pos) {
    std::size_t end = pos;
    while (end < bytes.size() && end - pos < k_piece) {
        end += codePage.characterLength(bytes, end);
    }
    return end;
}

// Whether the code page defines every character of bytes, asked without converting them.
bool definesAll(std::string_view bytes, unsigned id) {
    const CodePage codePage(id);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = pieceEnd(codePage, bytes, pos);
        if (MultiByteToWideChar(id, MB_ERR_INVALID_CHARS, bytes.data() + pos,
                                static_cast<int>(end - pos), nullptr, 0) == 0) {
            return false;
        }
        pos = end;
    }
    return true;
}

void decodePiece(const CodePage& codePage, std::string_view piece, std::string& out) {
    std::wstring wide;
    if (convertStrict(codePage.id, piece, wide)) {
        out += fromWide(wide);
        return;
    }
    for (std::size_t pos = 0; pos < piece.size();) {
        const std::size_t length = codePage.characterLength(piece, pos);
        if (convertStrict(codePage.id, piece.substr(pos, length), wide)) {
            out += fromWide(wide);
            pos += length;
        } else {
            // The byte after a bad lead byte may start a character of its own (a blank, a line
            // end).
            out += k_replacement;
            ++pos;
        }
    }
}

// This program's console code pages, 0 without a console; read once, before any child starts.
struct OwnCodePages {
    unsigned output;
    unsigned input;
};

const OwnCodePages& ownCodePages() {
    static const OwnCodePages pages{GetConsoleOutputCP(), GetConsoleCP()};
    return pages;
}

} // namespace

unsigned childCodePage() {
    const unsigned own = ownCodePages().output;
    return own != 0 ? own : GetOEMCP();
}

unsigned endOfRunCodePage() {
    const OwnCodePages& own = ownCodePages();
    // Without a console of ours, each child had a console of its own, or none.
    if (own.output == 0) {
        return GetOEMCP();
    }
    const unsigned now = GetConsoleOutputCP();
    if (now == own.output || now == 0) {
        return own.output;
    }
    // chcp sets both; the input code page is not read on every run, to keep a run to one call.
    SetConsoleOutputCP(own.output);
    SetConsoleCP(own.input);
    return now;
}

std::string decodeCodePage(std::string_view bytes, unsigned id) {
    const CodePage codePage(id);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t end = pieceEnd(codePage, bytes, pos);
        decodePiece(codePage, bytes.substr(pos, end - pos), out);
        pos = end;
    }
    return out;
}

void decodeChildOutput(ByteBuffer& output, bool validUtf8, bool cut, unsigned codePage) {
    ByteBuffer decoded;
    switch (chooseOutputEncoding(output.view(), validUtf8, cut, codePage, definesAll)) {
    case OutputEncoding::utf8:
        return;
    case OutputEncoding::codePage:
        decoded.append(decodeCodePage(output.view(), codePage));
        break;
    case OutputEncoding::utf16le:
        decoded.append(utf16leToUtf8(output.view()));
        break;
    }
    output = std::move(decoded);
}
