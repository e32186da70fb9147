// JPEG import through libjpeg, reading the file through QFile so that any path the system can open
// works, and decoding rows straight into the picture's scanlines.
#include "platform/PictureDecoder.h"

#include "platform/PictureBuffer.h"
#include "platform/PictureDecoderSupport.h"

#include <QSize>

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t declared first
#include <cstring>

#include <jpeglib.h>
// jerror.h after jpeglib.h: gives the J_MESSAGE_CODE values (JWRN_...) used below.
#include <jerror.h>

using namespace picture_decoding;

namespace {

constexpr std::size_t kInputBufferBytes = 64 * 1024;

struct JpegFileSource {
    jpeg_source_mgr pub;  // first member: libjpeg sees a jpeg_source_mgr*
    QFile* file;
    bool startOfFile;
    bool readFailed;
    JOCTET buffer[kInputBufferBytes];
};

struct JpegErrorManager {
    jpeg_error_mgr pub;  // first member: libjpeg sees a jpeg_error_mgr*
    std::jmp_buf jump;
};

// Everything the decoding run needs and leaves behind; lives on the heap of the C++ caller.
struct JpegJob {
    JpegFileSource source;
    JpegErrorManager error;
    QImage* image;
    Report report;
    std::stop_token stop;
    // A preview: scaled to cover this size, warnings and a missing end let through.
    bool preview = false;
    bool headerOnly = false;  // only fullSize is wanted
    QSize cover;
    QSize fullSize;  // the picture's own size, once the header is read
    // Brings the picture's pages in ahead of the rows; stopped before the picture is freed, as the
    // job goes before the caller's picture.
    PageFaulter faulter;
};

JpegJob* JobOf(j_common_ptr cinfo) {
    // The error manager is the job's `error` member; get back to the job from it.
    auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    return reinterpret_cast<JpegJob*>(reinterpret_cast<char*>(error) - offsetof(JpegJob, error));
}

[[noreturn]] void FailWithLibraryMessage(j_common_ptr cinfo) {
    JpegJob* job = JobOf(cinfo);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    SetMessage(job->report, text);
    if (job->report.outcome == Outcome::Decoded)
        job->report.outcome = job->source.readFailed ? Outcome::ReadFailed : Outcome::LibraryError;
    std::longjmp(job->error.jump, 1);
}

void OnJpegError(j_common_ptr cinfo) {
    FailWithLibraryMessage(cinfo);
}

// libjpeg goes on after a warning. Where the warning says entropy-coded data is missing or corrupt it
// goes on with made-up data (grey blocks after a premature end, guessed coefficients after a bad code),
// so those warnings end the decode like an error. The others concern nothing that reaches the pixels,
// and good files from cameras and scanners raise some of them: stray bytes before a marker, an unknown
// JFIF version or Adobe transform code, a damaged ICC profile (not used), a bad thumbnail size.
bool IsHarmlessWarning(const jpeg_error_mgr& err) {
    switch (err.msg_code) {
        case JWRN_JPEG_EOF:           // premature end of file
        case JWRN_HIT_MARKER:         // premature end of a data segment
        case JWRN_HUFF_BAD_CODE:      // corrupt Huffman data
        case JWRN_ARITH_BAD_CODE:     // corrupt arithmetic-coded data
        case JWRN_MUST_RESYNC:        // a restart marker missing or out of order
        case JWRN_BOGUS_PROGRESSION:  // progressive scans that do not add up
        case JWRN_TOO_MUCH_DATA:
            return false;
        default:
            return true;
    }
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level >= 0) return;  // trace output
    if (IsHarmlessWarning(*cinfo->err) || JobOf(cinfo)->preview) {
        cinfo->err->num_warnings++;
        return;
    }
    FailWithLibraryMessage(cinfo);
}

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegFileSource*>(cinfo->src)->startOfFile = true;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegFileSource*>(cinfo->src);
    const long long got = ReadFully(*source->file, source->buffer, kInputBufferBytes);
    if (got <= 0) {
        if (got < 0) {
            source->readFailed = true;
            ERREXIT(cinfo, JERR_FILE_READ);
        }
        if (source->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);  // fails the decode (see OnJpegMessage)
        // Not reached; what libjpeg's own sources do to end the data cleanly.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        source->pub.next_input_byte = source->buffer;
        source->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = static_cast<std::size_t>(got);
    source->startOfFile = false;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* src = cinfo->src;
    while (count > static_cast<long>(src->bytes_in_buffer)) {
        count -= static_cast<long>(src->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

// One row of CMYK samples into RGB: each colour channel is what its ink and the black ink leave of the
// light, R = (1 - C)(1 - K). Without a colour profile this is the plain conversion, as other viewers make.
void CmykToRgb(const JSAMPLE* in, uchar* out, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
        const unsigned k = inverted ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c) {
            const unsigned light = inverted ? in[c] : 255u - in[c];
            out[c] = uchar((light * k + 127) / 255);
        }
    }
}

// A progressive file sends each coefficient over several scans; cut after a complete scan, it still ends
// in a proper end-of-image marker and libjpeg shows what arrived (a blurred picture) without a warning.
// jpeg_start_decompress has read every scan of such a file, and coef_bits holds, for each component and
// coefficient, the lowest bit position received (-1: none); a complete file has brought every one to 0.
// An incomplete one is refused in libjpeg's own words for data that ends too early.
bool AllCoefficientsArrived(const jpeg_decompress_struct& cinfo) {
    if (!cinfo.progressive_mode || !cinfo.coef_bits) return true;
    for (int c = 0; c < cinfo.num_components; ++c)
        for (int k = 0; k < DCTSIZE2; ++k)
            if (cinfo.coef_bits[c][k] != 0) return false;
    return true;
}

// The libjpeg part. Between setjmp and a longjmp from the error handler this frame holds no C++ object
// with a destructor; the picture itself belongs to the caller.
void RunJpegDecode(JpegJob* job) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&job->error.pub);
    job->error.pub.error_exit = OnJpegError;
    job->error.pub.emit_message = OnJpegMessage;
    if (setjmp(job->error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    jpeg_create_decompress(&cinfo);

    job->source.pub.init_source = InitSource;
    job->source.pub.fill_input_buffer = FillInputBuffer;
    job->source.pub.skip_input_data = SkipInputData;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = TermSource;
    job->source.pub.bytes_in_buffer = 0;
    job->source.pub.next_input_byte = nullptr;
    cinfo.src = &job->source.pub;

    jpeg_read_header(&cinfo, TRUE);
    // libjpeg gives CMYK and YCCK data as CMYK; it becomes RGB row by row below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    job->fullSize = QSize(int(cinfo.image_width), int(cinfo.image_height));
    if (job->headerOnly) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    if (job->preview) {
        // The smallest of 1/8, 1/4 and 1/2 that still covers the view; the scaled IDCT of libjpeg does
        // the scaling, so the work left is mostly the entropy decoding.
        cinfo.scale_num = 1;
        cinfo.scale_denom = 2;
        for (unsigned denom : {8u, 4u}) {
            if ((cinfo.image_width + denom - 1) / denom >= unsigned(job->cover.width()) &&
                (cinfo.image_height + denom - 1) / denom >= unsigned(job->cover.height())) {
                cinfo.scale_denom = denom;
                break;
            }
        }
        cinfo.dct_method = JDCT_IFAST;
        cinfo.do_fancy_upsampling = FALSE;
    }
    jpeg_calc_output_dimensions(&cinfo);
    // Ordinary pages, brought in on another thread while libjpeg fills them: in a fresh process that
    // is the cheapest first touch of the picture's memory (bench/README-import.md).
    uchar* const bits = AllocatePicture(*job->image, cinfo.output_width, cinfo.output_height, job->report,
                                        PicturePages::Ordinary);
    if (!bits) {
        jpeg_destroy_decompress(&cinfo);
        return;
    }
    const auto bytesPerLine = static_cast<std::size_t>(job->image->bytesPerLine());
    if (!job->preview) job->faulter.Start(bits, static_cast<std::size_t>(job->image->sizeInBytes()));

    jpeg_start_decompress(&cinfo);
    if (!job->preview && !AllCoefficientsArrived(cinfo)) {
        cinfo.err->msg_code = JWRN_JPEG_EOF;
        FailWithLibraryMessage(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    if (cinfo.output_components != (cmyk ? 4 : 3)) ERREXIT(&cinfo, JERR_CONVERSION_NOTIMPL);
    // Several rows per call lets libjpeg hand over a whole row group of upsampled output at once.
    constexpr JDIMENSION kRowsPerCall = 16;
    // CMYK rows go through a buffer of libjpeg's, freed with the decompressor.
    JSAMPARRAY cmykRows = cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                            cinfo.output_width * 4, kRowsPerCall)
                               : nullptr;
    // Adobe's writers store CMYK inverted (0 is full ink) and say so with their marker.
    const bool inverted = cinfo.saw_Adobe_marker;
    JSAMPROW rows[kRowsPerCall];
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION count = std::min(kRowsPerCall, cinfo.output_height - first);
        if (job->stop.stop_requested()) {
            job->report.outcome = Outcome::Cancelled;
            jpeg_destroy_decompress(&cinfo);
            return;
        }
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = cmyk ? cmykRows[i] : bits + (first + i) * bytesPerLine;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, count);
        if (cmyk)
            for (JDIMENSION i = 0; i < got; ++i)
                CmykToRgb(cmykRows[i], bits + (first + i) * bytesPerLine, cinfo.output_width, inverted);
    }
    // Reads on to the end-of-image marker, so a file cut after its last row of data is refused too.
    if (!job->preview) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

}  // namespace

QImage DecodeJpeg(const QString& fileName, std::stop_token stop) {
    const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    QImage image;
    auto job = std::make_unique<JpegJob>();
    job->source.file = file.get();
    job->image = &image;
    job->stop = stop;
    RunJpegDecode(job.get());
    if (job->report.outcome != Outcome::Decoded) ThrowFailure(job->report, *file);
    return image;
}

QSize JpegPictureSize(const QString& fileName) {
    try {
        const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
        QImage none;
        auto job = std::make_unique<JpegJob>();
        job->source.file = file.get();
        job->image = &none;
        job->headerOnly = true;
        RunJpegDecode(job.get());
        if (job->report.outcome == Outcome::Decoded) return job->fullSize;
    } catch (const std::exception&) {
    }
    return {};
}

QImage DecodeJpegPreview(const QString& fileName, QSize cover, QSize& fullSize) {
    const std::unique_ptr<QFile> file = OpenPictureFile(fileName);
    QImage image;
    auto job = std::make_unique<JpegJob>();
    job->source.file = file.get();
    job->image = &image;
    job->preview = true;
    job->cover = cover;
    RunJpegDecode(job.get());
    if (job->report.outcome != Outcome::Decoded) ThrowFailure(job->report, *file);
    fullSize = job->fullSize;
    return image;
}
