#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// Thin adapter over exempi's file library: open a media file, ask its format, take its
// XMP packet as text and put a new one back. Nothing of the XMP data model is used.
class XmpFiles
{
public:
    enum OpenOptions : uint32_t {
        kOpenForRead = 0x1,
        kOpenForUpdate = 0x2,
        kOpenOnlyXMP = 0x4,
        kOpenUsePacketScanning = 0x40
    };
    static const uint32_t kUnknownFormat = 0x20202020; // four blanks

    struct PacketInfo {
        int64_t offset = -1;
        int32_t length = -1;
        int32_t padSize = 0;
    };

    // Both library parts at once; counted, so nested calls are balanced by Terminate.
    // options is accepted for the toolkit's "no QuickTime" flag, which exempi does not need.
    static bool Initialize(uint32_t options = 0);
    static void Terminate();
    static bool isInitialized();

    XmpFiles();
    ~XmpFiles();
    XmpFiles(const XmpFiles&) = delete;
    XmpFiles& operator=(const XmpFiles&) = delete;

    // format is a file-format code (kUnknownFormat lets the library detect it).
    bool OpenFile(const QByteArray& utf8Path, uint32_t format, uint32_t options);
    bool isOpen() const { return m_file != nullptr; }
    bool GetFileInfo(uint32_t* format);
    // The packet as it is stored, UTF-8; false when the file holds none.
    bool GetXMP(QByteArray* packet, PacketInfo* info);
    bool CanPutXMP(const QByteArray& packet);
    bool PutXMP(const QByteArray& packet);
    // Writes pending changes through a temporary file that replaces the original.
    bool CloseFile(bool safeUpdate = true);

    // The library's error code after the last failed call (0 when it gave none).
    int lastError() const { return m_lastError; }
    static QString errorMessage(int code);

private:
    void* m_file = nullptr;
    int m_lastError = 0;
};
