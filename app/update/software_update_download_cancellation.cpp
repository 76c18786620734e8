#include "update/software_update_download_cancellation.h"

namespace tavrin {

void SoftwareUpdateDownloadCancellation::cancel()
{
    m_cancelled = true;
    if (m_attempt)
        m_attempt->cancel();
}

} // namespace tavrin
