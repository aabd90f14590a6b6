// A background decode of the scenes' first frames and the posted calls that hand their pictures over.
#include "ui/SceneThumbnails.h"

#include "engine/SourceFrameReader.h"
#include "platform/media/DvSquarePixels.h"

#include <system_error>
#include <utility>

namespace {

// A quarter of the frame each way, 192 x 144 at square pixels for 4:3 PAL: large enough for a sharp
// picture in a list row, and a quarter of the cost of a whole decode.
constexpr DvPictureScale kScale = DvPictureScale::Quarter;

RowPicture ToRowPicture(DvPicture&& picture)
{
    RowPicture row;
    row.width = picture.width;
    row.height = picture.height;
    row.stride = picture.stride;
    row.rgb = std::move(picture.rgb);
    return row;
}

}  // namespace

void CSceneThumbnails::Start(Frames frames, DvPictureDecoderFactory decoders, Done done)
{
    Stop();
    if (!decoders || frames.rows.empty()) return;
    auto run = std::make_shared<Run>();
    m_current = run;
    auto body = [this, run, frames = std::move(frames), decoders = std::move(decoders), done = std::move(done)] {
        std::unique_ptr<IDvPictureDecoder> decoder = decoders(nullptr);
        if (!decoder) return;
        CSourceFrameReader reader(frames.path, frames.frameBytes);
        std::vector<uint8_t> bytes;
        DvPicture decoded, square;
        for (size_t row = 0; row < frames.rows.size(); ++row) {
            if (run->stop.load()) return;
            if (!reader.Read(frames.rows[row], bytes)) continue;
            if (!decoder->DecodeFrame(bytes.data(), bytes.size(), kScale, decoded)) continue;
            if (!ToSquarePixels(decoded, square)) continue;
            // Served on the user-interface thread, where Stop and Start also run: pictures of a run they
            // gave up are dropped there.
            m_calls.Post([run, row, picture = ToRowPicture(std::move(square)), done] {
                if (!run->stop.load()) done(row, picture);
            });
        }
    };
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No thread to be had: the rows stay blank.
        m_current.reset();
    }
}

void CSceneThumbnails::RequestStop()
{
    if (m_current) m_current->stop = true;
}

void CSceneThumbnails::Stop()
{
    RequestStop();
    if (m_thread.joinable()) m_thread.join();
    m_current.reset();
}
