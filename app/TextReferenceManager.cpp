/*
 * Hands the parent to QObject, so a given parent deletes it.
 */
#include "TextReferenceManager.h"

TextReferenceManager::TextReferenceManager(QObject* parent)
    : QObject(parent)
{
}

TextReferenceManager::~TextReferenceManager() = default;
