/*
 * Wraps exempi's file calls: each object holds at most one open file in m_file, while the count of
 * library set-ups is shared by all objects. OpenFile() sets the library up if nobody has; reading,
 * testing and putting packets then work on the open handle and return false without one. When
 * exempi reports a failed file call, its code is kept in m_lastError, and errorMessage() turns
 * such codes into text.
 */
#include "XmpFiles.h"

#include <exempi/xmp.h>
#include <exempi/xmperrors.h>

namespace {
// Successful Initialize() calls not yet matched by Terminate().
int g_initCount = 0;
}

bool XmpFiles::Initialize(uint32_t)
{
    if (!xmp_init())
        return false;
    ++g_initCount;
    return true;
}

void XmpFiles::Terminate()
{
    // Surplus calls stop here, so xmp_terminate() runs no more often than xmp_init() succeeded.
    if (g_initCount <= 0)
        return;
    --g_initCount;
    xmp_terminate();
}

bool XmpFiles::isInitialized()
{
    return g_initCount > 0;
}

XmpFiles::XmpFiles() = default;

XmpFiles::~XmpFiles()
{
    // An abandoned file is closed without writing anything.
    if (m_file)
        CloseFile(false);
}

bool XmpFiles::OpenFile(const QByteArray& utf8Path, uint32_t, uint32_t options)
{
    if (m_file)
        CloseFile(false);
    // The library crashes when used before it is set up.
    if (!isInitialized() && !Initialize())
        return false;
    // Cleared after the closing above, so an error from the earlier file is not taken for one of
    // this open.
    m_lastError = 0;
    m_file = xmp_files_open_new(utf8Path.constData(), XmpOpenFileOptions(options));
    if (!m_file)
        m_lastError = xmp_get_error();
    return m_file != nullptr;
}

bool XmpFiles::GetFileInfo(uint32_t* format)
{
    if (!m_file)
        return false;
    XmpFileType type = XMP_FT_UNKNOWN;
    const bool ok = xmp_files_get_file_info(XmpFilePtr(m_file), nullptr, nullptr, &type, nullptr);
    // format is written only on success and keeps its old value otherwise.
    if (!ok)
        m_lastError = xmp_get_error();
    else if (format)
        *format = uint32_t(type);
    return ok;
}

bool XmpFiles::GetXMP(QByteArray* packet, PacketInfo* info)
{
    if (!m_file)
        return false;
    // Ours to free: both outcomes below must run on to xmp_string_free(), so there is no early
    // return.
    XmpStringPtr s = xmp_string_new();
    XmpPacketInfo pi {};
    const bool ok = xmp_files_get_xmp_xmpstring(XmpFilePtr(m_file), s, &pi);
    if (ok) {
        // Copies the bytes, since the buffer belongs to s and goes away with it below.
        if (packet)
            *packet = QByteArray(xmp_string_cstr(s), qsizetype(xmp_string_len(s)));
        if (info) {
            info->offset = pi.offset;
            info->length = pi.length;
            info->padSize = pi.padSize;
        }
    } else {
        m_lastError = xmp_get_error();
    }
    xmp_string_free(s);
    return ok;
}

bool XmpFiles::CanPutXMP(const QByteArray& packet)
{
    if (!m_file)
        return false;
    const bool ok = xmp_files_can_put_xmp_cstr(XmpFilePtr(m_file), packet.constData(), size_t(packet.size()));
    if (!ok)
        m_lastError = xmp_get_error();
    return ok;
}

// True means that the library took the packet. It updates the file on closing, so the result of
// CloseFile() counts too.
bool XmpFiles::PutXMP(const QByteArray& packet)
{
    if (!m_file)
        return false;
    const bool ok = xmp_files_put_xmp_cstr(XmpFilePtr(m_file), packet.constData(), size_t(packet.size()));
    if (!ok)
        m_lastError = xmp_get_error();
    return ok;
}

bool XmpFiles::CloseFile(bool safeUpdate)
{
    if (!m_file)
        return false;
    XmpFilePtr f = XmpFilePtr(m_file);
    // Forgotten before closing: even when the close fails, the handle is freed below and the
    // object is ready for another OpenFile().
    m_file = nullptr;
    bool ok = xmp_files_close(f, safeUpdate ? XMP_CLOSE_SAFEUPDATE : XMP_CLOSE_NOOPTION);
    // Fetched before xmp_files_free(), so that a further library call cannot replace the code.
    if (!ok)
        m_lastError = xmp_get_error();
    xmp_files_free(f);
    return ok;
}

QString XmpFiles::errorMessage(int code)
{
    switch (code) {
    case XMPErr_Unknown: return QStringLiteral("Unknown error");
    case XMPErr_BadParam: return QStringLiteral("Bad parameter");
    case XMPErr_BadValue: return QStringLiteral("Bad value");
    case XMPErr_Unimplemented: return QStringLiteral("Not implemented");
    case XMPErr_InternalFailure: return QStringLiteral("Internal failure");
    case XMPErr_ExternalFailure: return QStringLiteral("External failure");
    case XMPErr_NoMemory: return QStringLiteral("Out of memory");
    case XMPErr_BadXML: return QStringLiteral("Bad XML");
    case XMPErr_BadRDF: return QStringLiteral("Bad RDF");
    case XMPErr_BadXMP: return QStringLiteral("Bad XMP");
    case XMPErr_EmptyIterator: return QStringLiteral("Empty iterator");
    case XMPErr_BadFileFormat: return QStringLiteral("Bad file format");
    case XMPErr_NoFileHandler: return QStringLiteral("No file handler");
    case XMPErr_TooLargeForJPEG: return QStringLiteral("Packet too large for JPEG");
    // A code without a case keeps its number in the text, so it can still be looked up.
    default: return QStringLiteral("Error %1").arg(code);
    }
}
