#pragma once
#include <QString>
#include <QStringView>

// Character references as the rich-text engine reads them, so that what the program reads of a
// page (its words, its tag names) is what the engine shows.
namespace HtmlEntities {

// The character of a named reference ("amp", case as written), 0 when the engine knows none.
char16_t named(QStringView name);

// Code points 0x80 to 0x9F read as windows-1252 (dashes, quotes and a few letters), as the
// engine reads numeric references and browsers read Latin-1 pages; others are unchanged.
uint windows1252(uint code);

// A character reference inside a tag as the engine reads it, its "&" just before *pos: what it
// stands for, with *pos past it; or "&" alone, *pos unchanged, where the engine reads none.
QString readReference(QStringView text, qsizetype* pos);

// The words of a tag (its name, an attribute, a value) as the engine reads them.
enum WordFlag : unsigned {
    kWordReference = 1, // holds a "&"
    kWordUpper = 2, // holds an ASCII capital
    kWordNonAscii = 4,
};
// The end of the unquoted word at pos: the engine ends one at '>', "/>", '<', '=' or a space.
// flags, if given, gets what the word holds.
qsizetype wordEnd(QStringView text, qsizetype pos, unsigned* flags = nullptr);
// The word at *pos, quoted or not, with *pos past it: references decoded, but within single
// quotes, where a backslash keeps a quote in.
QString readWord(QStringView text, qsizetype* pos);
// As readWord(), without keeping it: a reference never moves where a word ends. False for an
// empty word.
bool skipWord(QStringView text, qsizetype* pos);

} // namespace HtmlEntities
