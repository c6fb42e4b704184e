/*
 * Builds a list of invented taxa from integer hashing alone, so no random source feeds the names.
 * The constructor deals indices out to the groups in turn, then derives families, genera,
 * epithets, common names, codes and folder paths from each index through mix() and word().
 * groups() supplies the fixed table behind this, and nextWithAssets() walks the finished list by
 * index. Changing a seed, a multiplier or the order of a table renames taxa and moves their
 * folders.
 */
#include "SampleTaxa.h"

#include <QSet>
#include <QStringList>

namespace {

const char* const kSyllables[] = {
    "ca", "lo", "mi", "ra", "ve", "su", "te", "no", "pha", "chro", "lep", "tor",
    "dra", "mel", "cyn", "or", "thy", "sa", "bu", "ne", "pel", "gri", "xo", "ly",
    "ae", "ti", "ur", "po", "del", "mo"
};
const int kSyllableCount = int(sizeof kSyllables / sizeof kSyllables[0]);

const char* const kEnglishAdjectives[] = {
    "Spotted", "Common", "Lesser", "Greater", "Striped", "Crested", "Pale", "Dusky",
    "Golden", "Red-tailed", "Long-eared", "Mountain", "River", "Forest", "Desert", "Banded"
};
const char* const kGermanAdjectives[] = {
    "Gefleckter", "Gemeiner", "Kleiner", "Großer", "Gestreifter", "Gehaubter", "Blasser", "Düsterer",
    "Goldener", "Rotschwanz-", "Langohr-", "Berg-", "Fluss-", "Wald-", "Wüsten-", "Gebänderter"
};
// One index reads both adjective tables but only the English one is counted, so the German table
// needs a matching entry at every position.
const int kAdjectiveCount = int(sizeof kEnglishAdjectives / sizeof kEnglishAdjectives[0]);

quint32 mix(quint32 x)
{
    x ^= x >> 16; x *= 0x7feb352dU; x ^= x >> 15; x *= 0x846ca68bU; x ^= x >> 16;
    return x;
}

QString word(quint32 seed, int syllables)
{
    QString w;
    for (int i = 0; i < syllables; ++i) {
        // Each round hashes the result of the round before, so the first seed fixes the whole
        // word. The unsigned sum simply wraps on overflow.
        seed = mix(seed + 0x9e3779b9U * quint32(i + 1));
        w += QLatin1String(kSyllables[seed % kSyllableCount]);
    }
    return w;
}

QString capitalised(QString w)
{
    if (!w.isEmpty())
        w[0] = w[0].toUpper();
    return w;
}

QString germanName(const QString& adjective, const QString& noun)
{
    // Compound adjectives ("Berg-") join the noun; the others stand before it.
    if (adjective.endsWith(QLatin1Char('-')))
        return adjective.left(adjective.size() - 1) + noun.toLower();
    return adjective + QLatin1Char(' ') + noun;
}

} // namespace

const QVector<SampleGroup>& SampleTaxa::groups()
{
    static const QVector<SampleGroup> list = {
        { "Aves", "AV", "Birds", "Vögel", "Warbler", "Sänger" },
        { "Mammalia", "MA", "Mammals", "Säugetiere", "Shrew", "Spitzmaus" },
        { "Reptilia", "RE", "Reptiles", "Reptilien", "Lizard", "Echse" },
        { "Amphibia", "AM", "Amphibians", "Amphibien", "Frog", "Frosch" },
        { "Actinopterygii", "AC", "Fishes", "Fische", "Minnow", "Elritze" },
        { "Insecta", "IN", "Insects", "Insekten", "Beetle", "Käfer" },
        { "Arachnida", "AR", "Arachnids", "Spinnentiere", "Spider", "Spinne" },
        { "Magnoliopsida", "MG", "Flowering plants", "Blütenpflanzen", "Bellflower", "Glockenblume" },
    };
    return list;
}

SampleTaxa::SampleTaxa(int count)
{
    const QVector<SampleGroup>& g = groups();
    const int groupCount = g.size();
    m_taxa.reserve(count);
    QSet<QString> familyNames;
    QVector<QVector<QString>> families(groupCount);
    for (int i = 0; i < count; ++i) {
        SampleTaxon t;
        t.index = i;
        t.group = i % groupCount;
        // With eight groups, index 10 lands in group 2 with k = 1, which gives the code RE0002.
        const int k = i / groupCount; // running number within the group
        const SampleGroup& grp = g[t.group];
        t.code = grp.prefix + QString::asprintf("%04d", k + 1);
        t.groupDir = grp.dir;

        const int familyIndex = k / kFamilySize;
        QVector<QString>& fams = families[t.group];
        // k rises by one per group, so at most one family is added here per pass; the second
        // family of group 0 starts at k = 40, index 320.
        while (fams.size() <= familyIndex) {
            quint32 seed = quint32(t.group * 100003 + fams.size() * 7919 + 17);
            QString name = capitalised(word(seed, 2)) + QStringLiteral("idae");
            // familyNames spans all groups. On a clash the seed is shifted and three syllables are
            // drawn until a name is free, so no two families share one.
            for (int n = 2; familyNames.contains(name); ++n)
                name = capitalised(word(seed + quint32(n * 31), 3)) + QStringLiteral("idae");
            familyNames.insert(name);
            fams.append(name);
        }
        t.family = fams[familyIndex];
        // The last term runs from 0 to 3, so ten taxa in a row share a genus seed and a full
        // family has four such blocks.
        const quint32 genusSeed = mix(quint32(t.group * 1000003 + familyIndex * 101 + (k % kFamilySize) / 10));
        t.genus = capitalised(word(genusSeed, 2)) + QStringLiteral("us");
        t.scientific = t.genus + QLatin1Char(' ') + word(mix(quint32(i) * 2654435761U), 3);
        const int adj = int(mix(quint32(i + 12345)) % quint32(kAdjectiveCount));
        const QString nounEn = grp.englishNoun;
        t.english = QLatin1String(kEnglishAdjectives[adj]) + QLatin1Char(' ') + nounEn + QStringLiteral(" ") + t.code.right(4);
        // The German words hold umlauts, so they are decoded as UTF-8, unlike the plain ASCII
        // English ones.
        t.german = germanName(QString::fromUtf8(kGermanAdjectives[adj]), grp.germanNoun) + QStringLiteral(" ") + t.code.right(4);
        t.type = (i % 11 == 10) ? QStringLiteral("subspecies") : QStringLiteral("species");
        t.relDir = QStringLiteral("Taxa/") + t.groupDir + QLatin1Char('/') + t.family + QLatin1Char('/') + t.code;
        t.hasAssets = i != kTaxonWithoutAssets;
        m_taxa.append(t);
    }
}

const SampleTaxon& SampleTaxa::nextWithAssets(const SampleTaxon& t) const
{
    // t.index is used as a position in m_taxa, so t should come from this list. The search wraps
    // past the end and stops before reaching t again; if no other taxon qualifies, t itself is
    // returned.
    for (int step = 1; step < m_taxa.size(); ++step) {
        const SampleTaxon& next = m_taxa[(t.index + step) % m_taxa.size()];
        if (next.hasAssets)
            return next;
    }
    return t;
}
