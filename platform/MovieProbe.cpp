/*
 * Gathers the facts of a clip from an open descriptor and decodes its poster picture. Opening
 * picks a reader by the name's extension: the atom reader for QuickTime-style files, libavformat
 * for the rest, and both fill the same MovieInfo. The probe keeps its own share of the descriptor,
 * so posterImage can later build a fresh libavformat input on it, whichever reader supplied the
 * facts. It then seeks near the poster time, decodes forward to it and converts that frame to RGB.
 * A successful open must come first.
 */
#include "MovieProbe.h"

#include "MediaError.h"
#include "MovieAtoms.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <memory>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The libav free functions used here take the address of a pointer and null it. Each deleter
// passes the address of its own parameter, which is enough because unique_ptr drops its copy
// anyway.
struct CodecCloser {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleFree {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
// libavformat reads the descriptor that was opened and checked, through our own I/O: it never
// opens a name, the file's own included. The name only hints at the format by its extension.
// Never anything but known containers, and no data references followed.
class LibavInput
{
public:
    // Each failure leaves m_context null, which operator bool reports; the destructor then frees
    // whatever was already built. The object borrows fd, which must stay open for as long as the
    // object lives.
    LibavInput(int fd, const QString& name)
        : m_fd(fd)
    {
        constexpr int kBuffer = 64 * 1024;
        auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
        m_io = buffer ? avio_alloc_context(buffer, kBuffer, 0, this, &LibavInput::read, nullptr, &LibavInput::seek) : nullptr;
        if (!m_io) {
            // Without an I/O context nothing else owns the buffer. av_free accepts null, so this
            // also covers a failed av_malloc.
            av_free(buffer);
            return;
        }
        AVFormatContext* context = avformat_alloc_context();
        if (!context)
            return;
        // pb has to be set before avformat_open_input, or libavformat would try to open the url
        // itself. With the custom I/O flag, closing the input leaves m_io to the destructor.
        context->pb = m_io;
        context->flags |= AVFMT_FLAG_CUSTOM_IO;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        av_dict_set(&options, "format_whitelist", MovieProbe::formatWhitelist(), 0);
        av_dict_set(&options, "enable_drefs", "0", 0);
        const QByteArray url = QFile::encodeName(name);
        // avformat_open_input frees the context on failure.
        if (avformat_open_input(&context, url.constData(), nullptr, &options) == 0)
            m_context = context;
        // avformat_open_input hands back the options it did not use, so the dictionary is freed on
        // success and failure alike.
        av_dict_free(&options);
    }
    // The input goes first because it still points at m_io. The buffer is freed through m_io, not
    // through the constructor's pointer, because libavformat may have replaced it with another;
    // avio_context_free does not free it.
    ~LibavInput()
    {
        if (m_context)
            avformat_close_input(&m_context);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }
    // m_io holds this object's address as its callback argument, so a copy would share the context
    // and free it twice.
    LibavInput(const LibavInput&) = delete;
    LibavInput& operator=(const LibavInput&) = delete;

    AVFormatContext* get() const { return m_context; }
    explicit operator bool() const { return m_context != nullptr; }

private:
    // pread works from m_pos and leaves the descriptor's own offset alone, which matters because
    // duplicated descriptors share one offset. An interrupted call is retried, and the end of the
    // file must be reported as AVERROR_EOF, not as 0 bytes.
    static int read(void* opaque, uint8_t* buf, int size)
    {
        auto* self = static_cast<LibavInput*>(opaque);
        for (;;) {
            const ssize_t n = ::pread(self->m_fd, buf, size_t(size), off_t(self->m_pos));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return AVERROR(errno);
            if (n == 0)
                return AVERROR_EOF;
            self->m_pos += n;
            return int(n);
        }
    }
    // Only moves m_pos; no system seek takes place. AVSEEK_SIZE asks for the file size and moves
    // nothing. In a file of 1000 bytes, SEEK_END with offset -128 gives 872. A negative result is
    // refused and keeps the old position, while one past the end is accepted and the next read
    // reports the end.
    static int64_t seek(void* opaque, int64_t offset, int whence)
    {
        auto* self = static_cast<LibavInput*>(opaque);
        struct stat st;
        const int64_t size = ::fstat(self->m_fd, &st) == 0 ? int64_t(st.st_size) : -1;
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += self->m_pos;
            break;
        case SEEK_END:
            if (size < 0)
                return -1;
            offset += size;
            break;
        default:
            return -1;
        }
        if (offset < 0)
            return -1;
        self->m_pos = offset;
        return offset;
    }

    int m_fd;
    int64_t m_pos = 0;
    AVIOContext* m_io = nullptr;
    AVFormatContext* m_context = nullptr;
};

// Several codecs share one code: 24-bit samples give 'in24' in either byte order, so the code
// alone does not tell the order. A codec outside the table gives 'NONE'.
OSType soundFormatFor(const AVCodecParameters* par)
{
    static const struct {
        AVCodecID id;
        OSType format;
    } table[] = {
        {AV_CODEC_ID_PCM_S16BE, 'twos'}, {AV_CODEC_ID_PCM_S16LE, 'sowt'}, {AV_CODEC_ID_PCM_S8, 'twos'},
        {AV_CODEC_ID_PCM_U8, 'raw '},    {AV_CODEC_ID_PCM_S24BE, 'in24'}, {AV_CODEC_ID_PCM_S24LE, 'in24'},
        {AV_CODEC_ID_PCM_S32BE, 'in32'}, {AV_CODEC_ID_PCM_S32LE, 'in32'}, {AV_CODEC_ID_PCM_F32BE, 'fl32'},
        {AV_CODEC_ID_PCM_F32LE, 'fl32'}, {AV_CODEC_ID_PCM_F64BE, 'fl64'}, {AV_CODEC_ID_PCM_F64LE, 'fl64'},
        {AV_CODEC_ID_PCM_ALAW, 'alaw'},  {AV_CODEC_ID_PCM_MULAW, 'ulaw'}, {AV_CODEC_ID_ADPCM_IMA_QT, 'ima4'},
        {AV_CODEC_ID_MP3, '.mp3'},       {AV_CODEC_ID_AAC, 'mp4a'},       {AV_CODEC_ID_MACE3, 'MAC3'},
        {AV_CODEC_ID_MACE6, 'MAC6'},     {AV_CODEC_ID_QDM2, 'QDM2'},
    };
    for (const auto& row : table) {
        if (row.id == par->codec_id)
            return row.format;
    }
    return 'NONE';
}

// Texts of AIFF, WAV and MP3 files as libavformat names them, and the user-data type each fills.
void readMetadata(const AVDictionary* metadata, UserData* into)
{
    static const struct {
        const char* key;
        OSType type;
    } table[] = {
        {"title", UserData::copyright('n', 'a', 'm')},   {"artist", UserData::copyright('A', 'R', 'T')},
        {"author", UserData::copyright('a', 'u', 't')},  {"album", UserData::copyright('a', 'l', 'b')},
        {"comment", UserData::copyright('c', 'm', 't')}, {"copyright", UserData::copyright('c', 'p', 'y')},
        {"date", UserData::copyright('d', 'a', 'y')},    {"genre", UserData::copyright('g', 'e', 'n')},
        {"composer", UserData::copyright('w', 'r', 't')}, {"description", UserData::copyright('d', 'e', 's')},
        {"encoder", UserData::copyright('s', 'w', 'r')},
    };
    for (const auto& row : table) {
        const AVDictionaryEntry* entry = av_dict_get(metadata, row.key, nullptr, 0);
        // Empty values are passed over so that they add no blank items.
        if (!entry || !entry->value || !*entry->value)
            continue;
        // libavformat passes some containers' bytes through unconverted.
        const QByteArray bytes(entry->value);
        // Bytes that are not valid UTF-8 decode to the replacement character, which triggers the
        // second reading: a lone 0xE9 becomes é as Latin-1.
        QString text = QString::fromUtf8(bytes);
        if (text.contains(QChar::ReplacementCharacter))
            text = QString::fromLatin1(bytes);
        into->add(row.type, text);
    }
}

short probeWithLibav(int fd, const QString& name, MovieInfo* info)
{
    LibavInput input(fd, name);
    if (!input || avformat_find_stream_info(input.get(), nullptr) < 0)
        return MediaError::InvalidMovie;
    AVFormatContext* fmt = input.get();
    // Times are kept in milliseconds here. libavformat counts the clip's duration in microseconds,
    // so 2500000 becomes 2500, or 2.5 s. An unknown duration is negative there and becomes 0.
    info->timeScale = 1000;
    info->duration = fmt->duration > 0 ? quint64(fmt->duration / 1000) : 0;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVStream* stream = fmt->streams[i];
        const AVCodecParameters* par = stream->codecpar;
        // Counted as a video track, the cover of an MP3 would stop isAudioOnly from holding and
        // give the sound file a picture size.
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
            continue; // cover art, not a track
        MovieInfo::Track track;
        track.id = quint32(stream->id);
        track.timeScale = 1000;
        // Stream durations count in the stream's own time base: 88200 ticks of 1/44100 s become
        // 2000. A stream without a duration takes that of the clip.
        track.duration = stream->duration > 0 ? quint64(av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000})) : info->duration;
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            track.kind = 'vide';
            track.size = QSize(par->width, par->height);
            // Width and height grow separately: tracks of 640x480 and 320x500 give 640x500.
            info->naturalSize = info->naturalSize.expandedTo(track.size);
            if (!info->hasVideo) {
                info->hasVideo = true;
                info->video.dataFormat = par->codec_tag;
                info->video.size = track.size;
                const AVCodecDescriptor* d = avcodec_descriptor_get(par->codec_id);
                if (d)
                    info->video.codecName = QString::fromLatin1(d->long_name && strlen(d->long_name) <= 31 ? d->long_name : d->name);
            }
        } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            track.kind = 'soun';
            if (!info->hasSound) {
                info->hasSound = true;
                MovieInfo::SoundFormat& s = info->sound;
                s.dataFormat = soundFormatFor(par);
                s.channels = par->ch_layout.nb_channels;
                s.sampleRate = par->sample_rate;
                s.sampleSize = par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : par->bits_per_raw_sample;
                if (s.sampleSize <= 0 || s.sampleSize > 64)
                    s.sampleSize = 16; // compressed: the uncompressed sample size the decoder gives
            }
        } else if (par->codec_type == AVMEDIA_TYPE_SUBTITLE) {
            track.kind = 'text';
        } else {
            // Streams of other types add no track.
            continue;
        }
        info->tracks.append(track);
    }
    readMetadata(fmt->metadata, &info->userData);
    return MediaError::NoError;
}

} // namespace

// libavformat compares this list with the demuxer's names. The QuickTime names are needed even
// though open reads those files through MovieAtoms, because posterImage opens them through
// libavformat.
const char* MovieProbe::formatWhitelist()
{
    return "mov,mp4,m4a,3gp,3g2,mj2,aiff,wav,mp3,avi,mpeg,dv,asf";
}

short MovieProbe::open(int fd, const QString& name)
{
    // The old clip goes first and the members are set only after a reader succeeds, so each early
    // return leaves the probe closed.
    close();
    OpenedFile opened;
    if (!opened.adopt(fd))
        return MediaError::ReadFailed;
    MovieInfo info;
    short rc = MediaError::NoError;
    if (MovieAtoms::handlesFile(name)) {
        // This QFile only borrows the descriptor; openFile rewinds it, because the duplicate
        // shares its offset with the caller's descriptor.
        QFile file;
        rc = opened.openFile(file) ? MovieAtoms::read(&file, &info) : short(MediaError::ReadFailed);
    } else {
        rc = probeWithLibav(opened.fd(), name, &info);
    }
    if (rc != MediaError::NoError)
        return rc;
    m_info = info;
    m_path = name;
    // The copy shares the duplicate, which therefore stays open when the local one goes out of
    // scope.
    m_file = opened;
    m_open = true;
    return MediaError::NoError;
}

void MovieProbe::close()
{
    m_open = false;
    m_path.clear();
    m_file.reset();
    m_info = MovieInfo();
}

// Each call opens and decodes afresh and keeps nothing, so callers that need the picture often
// should hold on to it. On failure the image is null and the code goes to error, if given.
QImage MovieProbe::posterImage(short* error) const
{
    auto fail = [error](short code) {
        if (error)
            *error = code;
        return QImage();
    };
    if (!m_open)
        return fail(MediaError::BadArgument);
    // isAudioOnly is false for a clip without tracks, hence the second test.
    if (m_info.isAudioOnly() || m_info.tracks.isEmpty())
        return fail(MediaError::NoPosterFrame);

    LibavInput input(m_file.fd(), m_path);
    if (!input)
        return fail(MediaError::InvalidMovie);
    AVFormatContext* fmt = input.get();
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index < 0 || !decoder)
        return fail(MediaError::NoPosterFrame);
    AVStream* stream = fmt->streams[index];
    std::unique_ptr<AVCodecContext, CodecCloser> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        return fail(MediaError::NoPosterFrame);
    // One frame is wanted: decoder threads would first have to fill up, which costs more than it saves.
    codec->thread_count = 1;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return fail(MediaError::NoPosterFrame);

    // Movie time 0 is presentation time 0 once libavformat has applied the edit list; without a
    // poster time the first frame that decodes is the poster.
    const double seconds = m_info.posterSeconds();
    // The lowest value stands for no target: each timestamp then passes the test below and the
    // first decoded frame ends the loop.
    int64_t target = INT64_MIN;
    if (seconds > 0) {
        // Converts seconds to ticks of the stream: 1.5 s is 900 in a time base of 1/600. The
        // backward seek aims for a key frame at or before the target, since decoding can't start
        // between key frames. If it fails, decoding simply starts from the current position.
        target = av_rescale_q(int64_t(seconds * 1000000.0), AVRational{1, 1000000}, stream->time_base);
        av_seek_frame(fmt, index, target, AVSEEK_FLAG_BACKWARD);
    }

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameFree> chosen(av_frame_alloc());
    if (!packet || !frame || !chosen)
        return fail(MediaError::OutOfMemory);
    bool have = false;
    bool done = false;
    bool draining = false;
    // Enough packets to cross any key-frame interval the content uses; a broken file stops here.
    for (int budget = 2000; budget > 0 && !done; --budget) {
        if (!draining) {
            const int rc = av_read_frame(fmt, packet.get());
            if (rc < 0) {
                draining = true;
                // A null packet tells the decoder that the input has ended. It then hands out the
                // frames it was holding back, and finally AVERROR_EOF.
                avcodec_send_packet(codec.get(), nullptr);
            } else {
                if (packet->stream_index == index) {
                    // Frames shown before the poster that no other frame refers to need no decoding.
                    const bool before = target != INT64_MIN && packet->pts != AV_NOPTS_VALUE && packet->pts < target;
                    codec->skip_frame = before ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                    avcodec_send_packet(codec.get(), packet.get());
                }
                // Packets of other streams are released here too, before the next read fills the
                // packet again.
                av_packet_unref(packet.get());
            }
        }
        // One packet may yield no frame or several. Taking out all that are ready keeps the
        // decoder able to accept the next packet.
        for (;;) {
            const int rc = avcodec_receive_frame(codec.get(), frame.get());
            if (rc == AVERROR_EOF) {
                done = true;
                break;
            }
            // Usually the decoder just wants more input. Real decoding errors take the same way
            // out, so a damaged packet does not end the search.
            if (rc < 0)
                break;
            // av_frame_move_ref overwrites its destination without releasing it, so the old frame
            // must go first. chosen holds the latest frame, which serves as the poster if the
            // stream ends before the target.
            av_frame_unref(chosen.get());
            av_frame_move_ref(chosen.get(), frame.get());
            have = true;
            const int64_t pts = chosen->best_effort_timestamp;
            // With a target of 900, a frame at 880 is kept for now and decoding goes on; one at
            // 900 or later ends it. A frame without a timestamp can't be compared and is accepted.
            if (pts == AV_NOPTS_VALUE || pts >= target) {
                done = true;
                break;
            }
        }
    }
    if (!have || chosen->width <= 0 || chosen->height <= 0)
        return fail(MediaError::NoPosterFrame);

    const int w = chosen->width;
    const int h = chosen->height;
    // JPEG-style formats are the plain ones at full range; say so instead of using the old names.
    AVPixelFormat source = AVPixelFormat(chosen->format);
    bool fullRange = chosen->color_range == AVCOL_RANGE_JPEG;
    switch (source) {
    case AV_PIX_FMT_YUVJ420P: source = AV_PIX_FMT_YUV420P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ422P: source = AV_PIX_FMT_YUV422P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ444P: source = AV_PIX_FMT_YUV444P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ440P: source = AV_PIX_FMT_YUV440P; fullRange = true; break;
    default: break;
    }
    // The size stays the same; only the pixel format changes. Both RGB32 formats are 32-bit words
    // in the machine's byte order, so libswscale can write straight into the image.
    std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(w, h, source, w, h, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr));
    QImage image(w, h, QImage::Format_RGB32);
    if (!scale || image.isNull())
        return fail(MediaError::OutOfMemory);
    const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
    // The output is full range, so limited-range video has its black at 16 and white at 235
    // stretched to 0 and 255. The last three values are neutral: brightness 0, and contrast and
    // saturation 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scale.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    // Fewer rows than h would leave part of the image unwritten.
    if (sws_scale(scale.get(), chosen->data, chosen->linesize, 0, h, planes, strides) != h)
        return fail(MediaError::NoPosterFrame);
    if (error)
        *error = MediaError::NoError;
    return image;
}
