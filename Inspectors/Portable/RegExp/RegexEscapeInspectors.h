#pragma once
// Quoting text for use inside a pattern: every byte of the escape set gets one backslash in
// front. The POSIX set also quotes "]", "}", "," and "-", which only matter inside brackets
// and braces; the Perl set leaves them.

class inspector_string;

// Text holding no byte of the set is returned as the same value.
inspector_string regex_escape(inspector_string const& text);
inspector_string perl_regex_escape(inspector_string const& text);
