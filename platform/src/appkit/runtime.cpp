#include <platform/app_delegate.hpp>

namespace platform::appkit {

bool Class::add_method(const Selector& selector, std::string type_encoding, Method method) {
  if (refuses_ || methods_.contains(selector)) return false;
  methods_.emplace(selector, Entry{std::move(type_encoding), std::move(method)});
  return true;
}

const Method* Class::find(const Selector& selector) const {
  for (const Class* c = this; c; c = c->superclass_) {
    auto it = c->methods_.find(selector);
    if (it != c->methods_.end()) return &it->second.method;
  }
  return nullptr;
}

std::optional<std::string> Class::type_encoding(const Selector& selector) const {
  for (const Class* c = this; c; c = c->superclass_) {
    auto it = c->methods_.find(selector);
    if (it != c->methods_.end()) return it->second.type_encoding;
  }
  return std::nullopt;
}

Runtime& Runtime::shared() {
  static Runtime runtime;
  return runtime;
}

Class* Runtime::lookup(const std::string& name) {
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second.get();
}

Class* Runtime::define(const std::string& name, Class* superclass) {
  if (classes_.contains(name)) return nullptr;
  auto [it, inserted] = classes_.emplace(name, std::make_unique<Class>(name, superclass));
  return it->second.get();
}

Class* Runtime::root() {
  if (Class* existing = lookup("NSObject")) return existing;
  return define("NSObject", nullptr);
}

std::optional<std::uint64_t> Object::send(const Selector& selector, std::span<const Argument> arguments) {
  const Method* method = isa_->find(selector);
  if (!method) return std::nullopt;
  return (*method)(*this, arguments);
}

Application& Application::shared() {
  static Application application;
  return application;
}

void Application::set_delegate(Object* delegate) {
  delegate_ = delegate;
  ++delegate_sets_;
  answers_terminate_ = delegate && delegate->responds_to(SHOULD_TERMINATE);
  answers_open_urls_ = delegate && delegate->responds_to(OPEN_URLS);
}

TerminateReply Application::terminate() {
  TerminateReply reply = TerminateReply::Now;
  if (answers_terminate_) {
    Argument self = static_cast<Object*>(nullptr);
    auto answer = delegate_->send(SHOULD_TERMINATE, std::span<const Argument>(&self, 1));
    reply = static_cast<TerminateReply>(answer.value_or(1));
  }
  if (reply == TerminateReply::Now) terminated_ = true;
  if (reply == TerminateReply::Later) pending_ = true;
  return reply;
}

void Application::reply_to_application_should_terminate(bool terminate) {
  replies_.push_back(terminate);
  if (!pending_) return;
  pending_ = false;
  if (terminate) terminated_ = true;
}

bool Application::open_urls(UrlArray urls) {
  if (!answers_open_urls_) return false;
  Argument arguments[] = {static_cast<Object*>(nullptr), std::move(urls)};
  delegate_->send(OPEN_URLS, arguments);
  return true;
}

AddOutcome add_delegate_method(Application& application, const Selector& selector, std::string type_encoding,
                               Method method, Class*& hooked) {
  Object* delegate = application.delegate();
  if (!delegate) return AddOutcome::NoDelegate;
  Class* cls = delegate->isa();
  if (cls == hooked) return AddOutcome::AlreadyHooked;
  if (delegate->responds_to(selector)) return AddOutcome::AlreadyAnswers;
  if (!cls->add_method(selector, std::move(type_encoding), std::move(method))) return AddOutcome::AddFailed;
  hooked = cls;
  application.set_delegate(delegate);
  return AddOutcome::Added;
}

void Application::reset() { *this = Application(); }

Bundle& main_bundle() {
  static Bundle bundle;
  return bundle;
}

}  // namespace platform::appkit
