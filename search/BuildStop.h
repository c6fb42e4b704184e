#pragma once
#include <atomic>

// A request to stop a long build, made from any thread. The build looks at it between steps
// of a moment each (a document read, a batch of terms written) and then stops.
class BuildStop
{
public:
    void request() { m_requested.store(true, std::memory_order_relaxed); }
    // Before a build starts: no request, no looks counted.
    void clear()
    {
        m_requested.store(false, std::memory_order_relaxed);
        m_looks.store(0, std::memory_order_relaxed);
    }
    // One look by the build: true once the stop was requested.
    bool requested()
    {
        const int look = m_looks.fetch_add(1, std::memory_order_relaxed) + 1;
        if (look == m_requestAtLook)
            request();
        return m_requested.load(std::memory_order_relaxed);
    }
    bool isRequested() const { return m_requested.load(std::memory_order_relaxed); }
    int looks() const { return m_looks.load(std::memory_order_relaxed); }
    // For tests: the request comes by itself at the given look (counting from 1; 0 never).
    // Set before the build starts.
    void requestAtLook(int look) { m_requestAtLook = look; }

private:
    std::atomic<bool> m_requested{false};
    std::atomic<int> m_looks{0};
    int m_requestAtLook = 0;
};
