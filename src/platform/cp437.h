#pragma once
// The PC character set as Unicode, for UTF-8 terminals and the web page. Control codes show as
// their PC glyphs; 0 as a blank.

namespace kora {

extern const char32_t kCp437[256];

} // namespace kora
