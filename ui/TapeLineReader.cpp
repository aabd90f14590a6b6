// A background read of the source's frames and the posted call that hands its line over.
#include "ui/TapeLineReader.h"

#include "engine/TapeText.h"

#include <system_error>
#include <utility>

void CTapeLineReader::Start(std::shared_ptr<const TapeSource> source, Done done)
{
    Stop();
    auto read = std::make_shared<Read>();
    m_current = read;
    auto body = [this, read, source = std::move(source), done = std::move(done)]() mutable {
        auto tape = std::make_shared<const SourceTape>(ReadSourceTape(*source, &read->stop));
        const LocalText line = TapeLine(*tape);
        // Served on the user-interface thread, where Stop and Start also run: a read they gave up never
        // shows its line.
        m_calls.Post([read, line, tape = std::move(tape), done = std::move(done)] {
            if (read->stop.load() || read->delivered) return;
            read->delivered = true;
            done(line, tape);
        });
    };
    try {
        m_thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        // No thread to be had: the line is left out, as for a read that was stopped.
        m_current.reset();
    }
}

void CTapeLineReader::Stop()
{
    if (m_current) m_current->stop = true;
    if (m_thread.joinable()) m_thread.join();
    m_current.reset();
}
