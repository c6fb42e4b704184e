#pragma once
#include <QMap>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

class IndexStore;

// The words of one document gathered before they go to the index: repeated words are found
// in a small table of the document's own, and each distinct word reaches the index once with
// all its positions, so the large dictionary is touched once per word and document.
class DocumentWords
{
public:
    void add(QStringView word);
    // Hands the words to the store as document doc and starts a new document.
    void flush(IndexStore& store, int doc, const QMap<QString, int>& stopList);
    int tokens() const { return int(m_sequence.size()); }

private:
    struct Word {
        uint32_t hash;
        uint32_t offset;
        uint32_t length;
    };
    QStringView text(const Word& w) const
    {
        return QStringView(reinterpret_cast<const QChar*>(m_chars.data()) + w.offset, qsizetype(w.length));
    }

    std::vector<int32_t> m_slots;
    std::vector<uint32_t> m_usedSlots;
    std::vector<Word> m_words;
    std::vector<char16_t> m_chars;
    std::vector<int32_t> m_sequence;
    std::vector<uint32_t> m_starts;
    std::vector<uint32_t> m_positions;
};
