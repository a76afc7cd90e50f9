/*
 * A drop-down whose popup toggles tick marks on its items rather than picking one, with the label
 * showing the ticked items' texts. Apart from ticks it keeps a selected id in the juce::Value
 * currentId, mirrored in lastCurrentId, which counts only while the label text equals that item's
 * text. Items share one vector with separators and headings, and index-based calls count only real
 * items. Listeners hear of changes through the async updater, and the label is rebuilt on
 * look-and-feel or colour changes.
 */
#include "MultiselectComboBox.h"

#include <algorithm>

MultiselectComboBox::MultiselectComboBox(const juce::String& componentName)
    : juce::Component(componentName), currentId(juce::var(0)), noChoicesMessage("(no choices)")
{
    setRepaintsOnMouseActivity(true);
    // Creates the label, so it must run before anything that touches label.
    lookAndFeelChanged();
    currentId.addListener(this);
}

MultiselectComboBox::~MultiselectComboBox()
{
    currentId.removeListener(this);
    // menuActive is cleared only by popupFinished, so here it marks a popup still on screen.
    if (menuActive)
        juce::PopupMenu::dismissAllActiveMenus();
    label.reset();
}

//==============================================================================
MultiselectComboBox::Item* MultiselectComboBox::findItem(int id)
{
    if (id == 0)
        return nullptr;
    // Searched from the back, so with a duplicate id the later item wins; id 0 never matches.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->id == id)
            return &*it;
    return nullptr;
}

const MultiselectComboBox::Item* MultiselectComboBox::findItem(int id) const
{
    // Shares the search with the non-const overload and returns the result as const.
    return const_cast<MultiselectComboBox*>(this)->findItem(id);
}

const MultiselectComboBox::Item* MultiselectComboBox::realItemAt(int index) const
{
    if (index < 0)
        return nullptr;
    for (auto& item : items)
        if (item.isReal() && index-- == 0)
            return &item;
    return nullptr;
}

void MultiselectComboBox::addItem(const juce::String& text, int id)
{
    if (text.isEmpty() || id == 0)
        return;
    // A separator requested earlier is inserted only once a following item arrives, so none ends
    // the list.
    if (separatorPending)
    {
        separatorPending = false;
        items.push_back(Item {});
    }
    items.push_back(Item { text, id, Item::enabled });
}

void MultiselectComboBox::clear()
{
    items.clear();
    separatorPending = false;
    // With a non-editable label the selection is cleared silently; the ticks go with the items.
    if (!label->isEditable())
        setSelectedItemIndex(-1, juce::dontSendNotification);
}

void MultiselectComboBox::setItemEnabled(int id, bool enabled)
{
    if (auto* item = findItem(id))
        item->flags = enabled ? (item->flags | Item::enabled) : (item->flags & ~Item::enabled);
}

bool MultiselectComboBox::isItemEnabled(int id) const
{
    auto* item = findItem(id);
    return item != nullptr && (item->flags & Item::enabled) != 0;
}

void MultiselectComboBox::setItemTicked(int id, bool ticked)
{
    auto* item = findItem(id);
    if (item == nullptr)
        return;
    item->flags = ticked ? (item->flags | Item::ticked) : (item->flags & ~Item::ticked);
    updateText();
    repaint();
}

bool MultiselectComboBox::isItemTicked(int id) const
{
    auto* item = findItem(id);
    return item != nullptr && (item->flags & Item::ticked) != 0;
}

void MultiselectComboBox::updateText()
{
    juce::String text;
    for (auto& item : items)
    {
        if ((item.flags & Item::ticked) == 0)
            continue;
        // With firstTenCharacters each ticked text is cut to 10 characters and followed by a
        // space, so "Left channel" and "Right" give "Left chann Right ". Otherwise they give "Left
        // channel, Right".
        if (textFormat == TextFormat::firstTenCharacters)
            text << item.text.substring(0, 10) << " ";
        else
            text << (text.isEmpty() ? "" : ", ") << item.text;
    }
    label->setText(text, juce::dontSendNotification);
}

int MultiselectComboBox::getNumItems() const
{
    return (int) std::count_if(items.begin(), items.end(), [](const Item& i) { return i.isReal(); });
}

juce::String MultiselectComboBox::getItemText(int index) const
{
    auto* item = realItemAt(index);
    return item != nullptr ? item->text : juce::String();
}

int MultiselectComboBox::getItemId(int index) const
{
    auto* item = realItemAt(index);
    return item != nullptr ? item->id : 0;
}

int MultiselectComboBox::indexOfItemId(int id) const
{
    if (id == 0)
        return -1;
    int index = 0;
    for (auto& item : items)
    {
        if (!item.isReal())
            continue;
        if (item.id == id)
            return index;
        ++index;
    }
    return -1;
}

//==============================================================================
int MultiselectComboBox::getSelectedId() const
{
    auto* item = findItem((int) currentId.getValue());
    // The id counts as selected only while the label still shows its item's text, so typing into
    // an editable label gives 0.
    return item != nullptr && label->getText() == item->text ? item->id : 0;
}

int MultiselectComboBox::getSelectedItemIndex() const
{
    const int id = (int) currentId.getValue();
    auto* item = findItem(id);
    if (item == nullptr || label->getText() != item->text)
        return -1;
    return indexOfItemId(id);
}

void MultiselectComboBox::setSelectedId(int id, juce::NotificationType notification)
{
    auto* item = findItem(id);
    const juce::String newText = item != nullptr ? item->text : juce::String();
    // Nothing is sent when id and text are unchanged. lastCurrentId is set before currentId so
    // that valueChanged, when the Value reports the change, sees no difference and does not select
    // again.
    if (id == lastCurrentId && label->getText() == newText)
        return;
    label->setText(newText, juce::dontSendNotification);
    lastCurrentId = id;
    currentId = id;
    repaint();
    sendChange(notification);
}

void MultiselectComboBox::setSelectedItemIndex(int index, juce::NotificationType notification)
{
    setSelectedId(getItemId(index), notification);
}

juce::String MultiselectComboBox::getText() const
{
    return label->getText();
}

void MultiselectComboBox::sendChange(juce::NotificationType notification)
{
    // Any notification is queued; a synchronous one is then delivered at once through
    // handleUpdateNowIfNeeded.
    if (notification != juce::dontSendNotification)
        triggerAsyncUpdate();
    if (notification == juce::sendNotificationSync)
        handleUpdateNowIfNeeded();
}

void MultiselectComboBox::setTooltip(const juce::String& text)
{
    juce::SettableTooltipClient::setTooltip(text);
    label->setTooltip(text);
}

void MultiselectComboBox::addListener(Listener* listener)
{
    if (listener != nullptr)
        listeners.addIfNotAlreadyThere(listener);
}

void MultiselectComboBox::removeListener(Listener* listener)
{
    listeners.removeAllInstancesOf(listener);
}

void MultiselectComboBox::handleAsyncUpdate()
{
    juce::Component::BailOutChecker checker(this);
    for (int i = listeners.size(); --i >= 0;)
    {
        // The index is clamped each round because a callback may shrink the list. The checker
        // stops the loop once the box has been deleted.
        i = std::min(i, listeners.size() - 1);   // a listener may have removed others
        if (i < 0)
            break;
        listeners.getUnchecked(i)->multiselectComboBoxChanged(this);
        if (checker.shouldBailOut())
            return;
    }
}

//==============================================================================
int MultiselectComboBox::popupItemHeight(int boxHeight)
{
    // Popup rows follow the box height within 12..24 pixels: a 30-pixel box gets 24-pixel rows.
    return juce::jlimit(12, 24, boxHeight);
}

void MultiselectComboBox::showPopup()
{
    if (menuActive)
        return;
    const int selectedId = getSelectedId();

    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    for (auto& item : items)
    {
        if (item.isSeparator())
            menu.addSeparator();
        else if ((item.flags & Item::heading) != 0)
            menu.addSectionHeader(item.text);
        else
            menu.addItem(item.id, item.text, (item.flags & Item::enabled) != 0, (item.flags & Item::ticked) != 0);
    }
    // An empty list shows one disabled placeholder row so the popup still opens.
    if (items.empty())
        menu.addItem(1, noChoicesMessage, false, false);

    menuActive = true;
    auto options = juce::PopupMenu::Options()
                       .withTargetComponent(this)
                       .withItemThatMustBeVisible(selectedId)
                       .withMinimumWidth(getWidth())
                       .withMaximumNumColumns(1)
                       .withStandardItemHeight(popupItemHeight(getHeight()));
    // The callback holds a SafePointer, so a box deleted while its popup is open is not touched.
    // menuActive stays set until popupFinished runs.
    menu.showMenuAsync(options, [safe = juce::Component::SafePointer<MultiselectComboBox>(this)](int result) {
        if (auto* box = safe.getComponent())
            box->popupFinished(result);
    });
}

void MultiselectComboBox::popupFinished(int result)
{
    menuActive = false;
    // 0 means the popup was dismissed without a choice.
    if (result == 0)
        return;
    auto* item = findItem(result);
    if (item == nullptr || !item->isReal())
        return;
    const bool ticked = (item->flags & Item::ticked) != 0;
    // Unless allowNoneTicked is set, the last ticked item cannot be unticked and the click is
    // ignored.
    if (!allowNoneTicked && ticked)
    {
        const auto numTicked = std::count_if(items.begin(), items.end(),
                                             [](const Item& i) { return (i.flags & Item::ticked) != 0; });
        if (numTicked == 1)
            return;
    }
    // Toggling a tick leaves the selected id alone and notifies listeners asynchronously.
    item->flags ^= Item::ticked;
    updateText();
    repaint();
    triggerAsyncUpdate();
}

//==============================================================================
void MultiselectComboBox::mouseDown(const juce::MouseEvent& e)
{
    beginDragAutoRepeat(300);
    isButtonDown = isEnabled() && !e.mods.isPopupMenu();
    // The label forwards its mouse events here; a press on an editable label is left to the label.
    if (isButtonDown && (e.eventComponent == this || !label->isEditable()))
        showPopup();
}

void MultiselectComboBox::mouseDrag(const juce::MouseEvent& e)
{
    beginDragAutoRepeat(50);
    // Dragging after the press also opens the popup; showPopup ignores calls while one is open.
    if (isButtonDown && e.mouseWasDraggedSinceMouseDown())
        showPopup();
}

void MultiselectComboBox::mouseUp(const juce::MouseEvent& e2)
{
    if (!isButtonDown)
        return;
    isButtonDown = false;
    repaint();
    auto e = e2.getEventRelativeTo(this);
    // A release still inside the box opens the popup, under the same rule for an editable label as
    // mouseDown.
    if (reallyContains(e.getPosition(), true) && (e2.eventComponent == this || !label->isEditable()))
        showPopup();
}

bool MultiselectComboBox::keyPressed(const juce::KeyPress& key)
{
    if (!menuActive)
    {
        // With no popup open, only a plain Return is consumed, and it opens the popup.
        if (key.getKeyCode() == juce::KeyPress::returnKey
            && !key.getModifiers().isShiftDown() && !key.getModifiers().isCtrlDown()
            && !key.getModifiers().isAltDown())
        {
            showPopup();
            return true;
        }
        return false;
    }
    const int code = key.getKeyCode();
    // While the popup is open, the arrow keys move the selected id instead.
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
    {
        nudgeSelectedItem(-1);
        return true;
    }
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
    {
        nudgeSelectedItem(1);
        return true;
    }
    return false;
}

void MultiselectComboBox::nudgeSelectedItem(int delta)
{
    const int n = getNumItems();
    // Steps through real items from the current index, skipping disabled ones, and stops at either
    // end. With nothing selected (-1), a step of +1 starts at index 0 and a step of -1 does
    // nothing.
    for (int i = getSelectedItemIndex() + delta; i >= 0 && i < n; i += delta)
    {
        auto* item = realItemAt(i);
        if ((item->flags & Item::enabled) != 0)
        {
            setSelectedItemIndex(i, juce::sendNotificationAsync);
            return;
        }
    }
}

bool MultiselectComboBox::keyStateChanged(bool isKeyDown)
{
    using KP = juce::KeyPress;
    // Reports the key state as handled while any arrow key is held.
    return isKeyDown
           && (KP::isKeyCurrentlyDown(KP::upKey) || KP::isKeyCurrentlyDown(KP::leftKey)
               || KP::isKeyCurrentlyDown(KP::downKey) || KP::isKeyCurrentlyDown(KP::rightKey));
}

void MultiselectComboBox::focusGained(FocusChangeType) { repaint(); }
void MultiselectComboBox::focusLost(FocusChangeType) { repaint(); }
void MultiselectComboBox::enablementChanged() { repaint(); }
// Colour changes rebuild the label so it picks up the new colours.
void MultiselectComboBox::colourChanged() { lookAndFeelChanged(); }

//==============================================================================
void MultiselectComboBox::lookAndFeelChanged()
{
    repaint();
    // A fresh label takes over the old one's editability, justification, tooltip and text; the old
    // one is destroyed on the move.
    auto newLabel = std::make_unique<juce::Label>(juce::String(), juce::String());
    if (label != nullptr)
    {
        newLabel->setEditable(label->isEditable(), false, false);
        newLabel->setJustificationType(label->getJustificationType());
        newLabel->setTooltip(label->getTooltip());
        newLabel->setText(label->getText(), juce::dontSendNotification);
    }
    label = std::move(newLabel);
    addAndMakeVisible(*label);
    // The box itself takes keyboard focus only when the label cannot be edited.
    setWantsKeyboardFocus(!label->isEditable());
    label->addListener(this);
    label->addMouseListener(this, false);

    label->setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::Label::textColourId, findColour(juce::ComboBox::textColourId));
    label->setColour(juce::TextEditor::textColourId, findColour(juce::ComboBox::textColourId));
    label->setColour(juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour(juce::TextEditor::highlightColourId, findColour(juce::TextEditor::highlightColourId));
    label->setColour(juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    resized();
}

void MultiselectComboBox::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    // The label leaves the box height less 3 pixels on the right for the chevron: a 100 x 20 box
    // gets a label from x 1 to 84.
    label->setBounds(1, 1, w + 3 - h, h - 2);
    // The font is 85 percent of the height, at most 15.
    label->setFont(juce::Font(juce::jmin(15.0f, (float) h * 0.85f), juce::Font::plain));
}

void MultiselectComboBox::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.fillAll(findColour(juce::ComboBox::backgroundColourId));
    // Focus shows as a 2-pixel border in the button colour instead of the 1-pixel outline.
    if (isEnabled() && hasKeyboardFocus(false))
    {
        g.setColour(findColour(juce::ComboBox::buttonColourId));
        g.drawRect(0, 0, w, h, 2);
    }
    else
    {
        g.setColour(findColour(juce::ComboBox::outlineColourId));
        g.drawRect(getLocalBounds().toFloat(), 1.0f);
    }

    const float x = (float) label->getRight();
    const float bw = (float) w - x;
    const float bh = (float) h;
    juce::Path chevron;
    // The chevron spans 70 percent of the space right of the label, between 30 and 70 percent of
    // the height.
    chevron.startNewSubPath(x, 0.3f * bh);
    chevron.lineTo(x + 0.35f * bw, 0.7f * bh);
    chevron.lineTo(x + 0.7f * bw, 0.3f * bh);
    g.setColour(isEnabled() ? juce::Colours::white : juce::Colours::white.withBrightness(0.5f));
    g.strokePath(chevron, juce::PathStrokeType(1.5f));

    // The placeholder is drawn at half alpha only while the label is empty and not being edited.
    if (textWhenNothingSelected.isNotEmpty() && label->getText().isEmpty() && !label->isBeingEdited())
    {
        auto font = label->getFont();
        g.setColour(findColour(juce::ComboBox::textColourId).withMultipliedAlpha(0.5f));
        g.setFont(font);
        auto area = label->getBounds().reduced(2, 1);
        g.drawFittedText(textWhenNothingSelected, area, label->getJustificationType(),
                         juce::jmax(1, (int) ((float) label->getHeight() / font.getHeight())));
    }
}

//==============================================================================
void MultiselectComboBox::labelTextChanged(juce::Label*)
{
    // Edits typed into the label notify listeners the same way tick changes do.
    triggerAsyncUpdate();
}

void MultiselectComboBox::valueChanged(juce::Value&)
{
    const int id = (int) currentId.getValue();
    // Only changes made to currentId outside setSelectedId get through; they select the item and
    // notify asynchronously.
    if (id != lastCurrentId)
        setSelectedId(id, juce::sendNotificationAsync);
}
