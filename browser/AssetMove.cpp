#include "AssetMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList AssetMove::sideFiles(const QString& assetPath)
{
    const QFileInfo asset(assetPath);
    const QDir dir = asset.absoluteDir();
    if (!dir.exists())
        return {};
    const QString prefix = asset.completeBaseName() + QLatin1Char('.');
    QStringList files;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        if (entry.fileName() == asset.fileName() || entry.fileName().startsWith(prefix))
            files.append(entry.absoluteFilePath());
    return files;
}

QList<AssetMove::Step> AssetMove::plan(const QString& assetPath, const QString& folder, const QString& newBase)
{
    const int baseLength = int(QFileInfo(assetPath).completeBaseName().size());
    QList<Step> steps;
    for (const QString& file : sideFiles(assetPath)) {
        const QString name = QFileInfo(file).fileName();
        steps.append({file, folder + QLatin1Char('/') + newBase + name.mid(baseLength)});
    }
    return steps;
}

QString AssetMove::firstExistingTarget(const QList<Step>& steps)
{
    for (const Step& step : steps)
        if (QFileInfo::exists(step.to))
            return step.to;
    return QString();
}

bool AssetMove::execute(const QList<Step>& steps, Step* failed)
{
    for (int i = 0; i < steps.size(); ++i) {
        const Step& step = steps.at(i);
        qWarning("CPresenter::MoveAsset: %s -> %s", qPrintable(step.from), qPrintable(step.to));
        // QFile::rename never replaces an existing file.
        if (QFile::rename(step.from, step.to))
            continue;
        if (failed)
            *failed = step;
        for (int j = i - 1; j >= 0; --j)
            if (!QFile::rename(steps.at(j).to, steps.at(j).from))
                qWarning("CPresenter::MoveAsset: **FAILED** to move back %s", qPrintable(steps.at(j).to));
        return false;
    }
    return true;
}

bool AssetMove::isAcceptableBaseName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
           && !name.contains(QLatin1Char('\\')) && !name.contains(QLatin1String(".."));
}

QString AssetMove::suggestedBaseName(const QString& assetPath, const QString& folder)
{
    QString base = QFileInfo(assetPath).completeBaseName();
    const int underscore = int(base.indexOf(QLatin1Char('_')));
    base = underscore < 0 ? QString() : base.mid(underscore + 1);
    return QDir(folder).dirName() + QLatin1Char('_') + base;
}
