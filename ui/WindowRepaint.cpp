#include "WindowRepaint.h"

namespace zor::ui {

void repaintWindowsBelow(juce::Rectangle<int> screenArea)
{
    // Posted: the closing window's native window is gone by the time the
    // message arrives, so the repaint is not clipped away under it.
    juce::MessageManager::callAsync([screenArea] {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* c = desktop.getComponent(i);
            if (c == nullptr || !c->isVisible())
                continue;
            if (screenArea.isEmpty())
                c->repaint();
            else if (c->getScreenBounds().intersects(screenArea))
                c->repaint(c->getLocalArea(nullptr, screenArea));
        }
    });
}

namespace {

class CloseWatcher : public juce::ComponentListener
{
public:
    explicit CloseWatcher(juce::Component& w) { w.addComponentListener(this); }

    void componentVisibilityChanged(juce::Component& w) override
    {
        if (!w.isVisible())
            repaintWindowsBelow(lastArea);
        else
            lastArea = w.getScreenBounds();
    }
    void componentMovedOrResized(juce::Component& w, bool, bool) override
    {
        if (w.isVisible())
            lastArea = w.getScreenBounds();
    }
    void componentBeingDeleted(juce::Component& w) override
    {
        if (w.isVisible())
            repaintWindowsBelow(w.getScreenBounds());
        w.removeComponentListener(this);
        delete this;
    }

private:
    juce::Rectangle<int> lastArea;
};

}  // namespace

void repaintBelowWhenClosed(juce::Component& window)
{
    auto* watcher = new CloseWatcher(window);
    if (window.isVisible())
        watcher->componentMovedOrResized(window, false, false);
}

}  // namespace zor::ui
