// A UI host for benchmarks: answers every modal step at once and runs tasks
// on the calling thread.
#pragma once

#include "ui/UIHost.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

class QuietHost : public zor::ui::UIHost, private zor::ui::Task
{
public:
    // printBoxes: a message box is not expected; say so on the output.
    explicit QuietHost(bool printBoxes = false) : printBoxes_(printBoxes) {}

    int showBox(const zor::ui::Box& box) override
    {
        if (printBoxes_)
            std::printf("unexpected box: %s\n", box.message.c_str());
        return 0;
    }
    zor::ui::ComboChoice showComboWindow(const zor::ui::ComboWindow&) override { return {}; }
    int showDialog(const zor::ui::DialogWindow&, juce::Component&) override { return 0; }
    std::string chooseFile(const zor::ui::FileRequest&) override { return {}; }
    bool runTask(const zor::ui::TaskOptions&, const std::function<void(zor::ui::Task&)>& body) override
    {
        body(*this);
        return true;
    }
    int showMenu(const std::vector<zor::ui::MenuItem>&) override { return 0; }

private:
    void setProgress(double) override {}
    void setStatusMessage(const std::string&) override {}
    bool threadShouldExit() override { return false; }

    bool printBoxes_;
};

} // namespace bench
