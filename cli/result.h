#pragma once

#include <QString>

#include <utility>
#include <variant>

namespace cli {

// Why a step cannot go on: the exit status, and what the person is told. A step hands it back to
// its caller, who may add to it; the command prints it once, as it ends.
struct Failure
{
    int exit;
    QString message;
};

// A step that gives back nothing but success.
struct Done
{
};

// What each step returns: its value, or the Failure that stopped it.
template<typename T = Done>
class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {
    }
    Result(Failure failure)
        : m_value(std::move(failure))
    {
    }

    explicit operator bool() const { return std::holds_alternative<T>(m_value); }
    const T &operator*() const { return std::get<T>(m_value); }
    const T *operator->() const { return &std::get<T>(m_value); }
    const Failure &failure() const { return std::get<Failure>(m_value); }

private:
    std::variant<T, Failure> m_value;
};

} // namespace cli
