// Form, Button and Label, the same on every backend: what they remember,
// which controls take the form's font, what a click and an activation do,
// and their lifetimes. The windows themselves are the backend's
// (backend.h).
//
// Lifetimes: a form keeps a list of its controls. When the form goes first
// (a control created outside its form's class and destroyed later, or a
// form destroyed by Application::Run() while someone still holds its
// controls), it destroys their native controls before its window and tells
// them it is gone; such a control keeps its caption and font and does
// nothing on the screen. A control that goes first leaves its form's list.
#include "framework/controls.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/backend.h"
#include "framework/shared.h"

namespace ui {

// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, deleted only as itself
struct Form::Impl final : backend::WindowEvents {
  explicit Impl(Form& owner) : owner(owner) {}

  void Activated() noexcept override { detail::FormActivated(owner, on_activate); }
  void Closed() noexcept override {
    // The default close: the window closes; for the main form the program ends.
    if (is_main) detail::RequestEnd(0);
  }

  Form& owner;
  std::unique_ptr<backend::NativeWindow> native;
  std::string caption;
  Font font;
  Handler on_activate;
  bool is_main = false;
  std::vector<Button::Impl*> buttons;  // creation order is tab order
  std::vector<Label::Impl*> labels;
};

// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): final, deleted only as itself
struct Button::Impl final : backend::ButtonEvents {
  void Clicked() noexcept override {
    const Handler handler = on_click;  // a copy: the handler may replace it
    if (handler) detail::RunGuarded(handler);
  }

  Form::Impl* form = nullptr;  // nullptr once the form is gone
  std::unique_ptr<backend::NativeButton> native;
  std::string caption;
  Font font;  // its own, else the form's
  bool own_font = false;
  Handler on_click;
};

struct Label::Impl {
  Form::Impl* form = nullptr;  // nullptr once the form is gone
  std::unique_ptr<backend::NativeLabel> native;
  std::string caption;
};

// ---------------------------------------------------------------- Form

Form::Form() : impl_(std::make_unique<Impl>(*this)) {
  impl_->native = detail::Toolkit().OpenWindow(*impl_, impl_->font);
}

Form::~Form() {
  detail::FormDestroyed(this);
  // Controls that outlive their form lose their native controls first: no
  // native control outlives its window.
  for (Button::Impl* button : impl_->buttons) {
    button->native.reset();
    button->form = nullptr;
  }
  for (Label::Impl* label : impl_->labels) {
    label->native.reset();
    label->form = nullptr;
  }
  impl_->native.reset();
}

void Form::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  impl_->native->SetText(caption);
}

std::string Form::Caption() const { return impl_->caption; }

void Form::SetOuterSize(int width, int height) { impl_->native->SetOuterSize(std::max(0, width), std::max(0, height)); }

void Form::SetColor(Color color) { impl_->native->SetColor(color); }

void Form::SetFont(const Font& font) {
  impl_->native->SetFont(font);
  impl_->font = font;
  // Every control without a font of its own uses the form's.
  for (Button::Impl* button : impl_->buttons) {
    if (button->own_font) continue;
    button->native->SetFont(font);
    button->font = font;
  }
  for (Label::Impl* label : impl_->labels) label->native->SetFont(font);
}

Font Form::GetFont() const { return impl_->font; }

void Form::OnActivate(Handler handler) { impl_->on_activate = std::move(handler); }

void Form::Show() { impl_->native->Show(); }

void Form::Close() { impl_->native->Close(); }

// ---------------------------------------------------------------- Button

Button::Button(Form& owner, std::string name, Bounds bounds, const std::string& caption)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  Form::Impl& form = *owner.impl_;
  impl_->caption = caption;
  impl_->font = form.font;
  impl_->native = form.native->CreateButton(name_, bounds, caption, form.font, *impl_);
  form.buttons.push_back(impl_.get());
  impl_->form = &form;
}

Button::~Button() {
  if (Form::Impl* form = impl_->form) std::erase(form->buttons, impl_.get());
}

void Button::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  if (impl_->native) impl_->native->SetText(caption);
}

std::string Button::Caption() const { return impl_->caption; }

Bounds Button::GetBounds() const { return impl_->native ? impl_->native->GetBounds() : Bounds{}; }

void Button::SetFont(const Font& font) {
  if (impl_->native) impl_->native->SetFont(font);
  impl_->font = font;
  impl_->own_font = true;
}

Font Button::GetFont() const { return impl_->font; }

void Button::OnClick(Handler handler) { impl_->on_click = std::move(handler); }

void Button::Click() {
  if (impl_->native) impl_->native->Click();
}

bool Button::Focused() const { return impl_->native && impl_->native->Focused(); }

// ---------------------------------------------------------------- Label

Label::Label(Form& owner, std::string name, Bounds bounds, const std::string& caption)
    : name_(std::move(name)), impl_(std::make_unique<Impl>()) {
  Form::Impl& form = *owner.impl_;
  impl_->caption = caption;
  impl_->native = form.native->CreateLabel(name_, bounds, caption, form.font);
  form.labels.push_back(impl_.get());
  impl_->form = &form;
}

Label::~Label() {
  if (Form::Impl* form = impl_->form) std::erase(form->labels, impl_.get());
}

void Label::SetCaption(const std::string& caption) {
  impl_->caption = caption;
  if (impl_->native) impl_->native->SetText(caption);
}

std::string Label::Caption() const { return impl_->caption; }

Bounds Label::GetBounds() const { return impl_->native ? impl_->native->GetBounds() : Bounds{}; }

// ---------------------------------------------------------------- access

backend::NativeWindow& detail::NativeAccess::Window(const Form& form) { return *form.impl_->native; }
backend::NativeButton* detail::NativeAccess::Control(const Button& button) { return button.impl_->native.get(); }
backend::NativeLabel* detail::NativeAccess::Control(const Label& label) { return label.impl_->native.get(); }
void detail::NativeAccess::MakeMain(Form& form) {
  form.impl_->is_main = true;
  form.impl_->native->MakeMain();
}
void detail::NativeAccess::Hide(Form& form) { form.impl_->native->Hide(); }

}  // namespace ui
