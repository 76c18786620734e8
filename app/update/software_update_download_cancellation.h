#pragma once

#include "update/download_attempt.h"

#include <memory>

namespace tavrin {

// The caller's handle on one package download: made before the download
// starts, handed to it, and cancelled from anywhere at any time.
class SoftwareUpdateDownloadCancellation {
public:
    bool cancelled() const { return m_cancelled; }
    // Marks the download cancelled for good and stops the transfers of its
    // attempt in flight, if any. Safe before, during and after the download.
    void cancel();

    // For the download: the attempt now in flight, or none between attempts
    // and once the download ended.
    void setAttempt(std::shared_ptr<DownloadAttempt> attempt) { m_attempt = std::move(attempt); }

private:
    bool m_cancelled = false;
    std::shared_ptr<DownloadAttempt> m_attempt;
};

} // namespace tavrin
