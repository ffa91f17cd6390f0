#pragma once

namespace tesslane {

// ASCII lower case, the folding registry names are compared with.
inline char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace tesslane
