"""Small page-object helpers for the main window's interface: find texts,
press buttons by their visible label, fill fields by their label, and walk
the common paths (sign-in, device registration) as a user would."""
import subprocess
import time
import urllib.error
import urllib.request

from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
from selenium.webdriver.common.by import By

from harness.agent import Agent, wait_for

DEMO_EMAIL = "demo@norrel.test"
DEMO_PASSWORD = "kelvo-demo"
# The interface's own texts.
WELCOME = "Welcome back"
REGISTER_HEADING = "Register this device"
OFFLINE_QUEUED = "Offline \u2014 action queued for sync."


def page_text(agent: Agent) -> str:
    try:
        return agent.driver.execute_script("return document.body ? document.body.textContent : ''") or ""
    except WebDriverException:
        return ""


def wait_text(agent: Agent, text: str, timeout=20.0) -> str:
    """Waits until the page holds the text (as written, before any CSS case
    transform); returns the whole page text."""
    found = wait_for(lambda: text in page_text(agent) and page_text(agent), timeout=timeout,
                     what=f"{text!r} on the page")
    return found


def wait_gone(agent: Agent, text: str, timeout=20.0):
    wait_for(lambda: text not in page_text(agent), timeout=timeout, what=f"{text!r} gone from the page")


def _literal(text: str) -> str:
    """An XPath string literal for any text (quotes included)."""
    if "'" not in text:
        return f"'{text}'"
    parts = text.split("'")
    return "concat(" + ", \"'\", ".join(f"'{p}'" for p in parts) + ")"


def button(agent: Agent, label: str, timeout=20.0):
    """The enabled button whose visible text is exactly the label."""
    xpath = f"//button[normalize-space(.)={_literal(label)}]"

    def enabled():
        for candidate in agent.driver.find_elements(By.XPATH, xpath):
            try:
                if candidate.is_enabled() and candidate.is_displayed():
                    return candidate
            except StaleElementReferenceException:
                continue
        return None

    return wait_for(enabled, timeout=timeout, what=f"enabled button {label!r}")


def click(agent: Agent, label: str, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            button(agent, label, max(0.5, deadline - time.monotonic())).click()
            return
        except StaleElementReferenceException:
            # Re-rendered between finding and clicking.
            if time.monotonic() > deadline:
                raise


def field(agent: Agent, label: str):
    """The input that a <label> with this text points at."""
    lab = wait_for(lambda: agent.driver.find_elements(By.XPATH, f"//label[normalize-space(.)={_literal(label)}]"),
                   what=f"field {label!r}")[0]
    return agent.driver.find_element(By.ID, lab.get_attribute("for"))


def fill(agent: Agent, label: str, value: str):
    element = field(agent, label)
    element.clear()
    element.send_keys(value)


def open_window(agent: Agent):
    wait_for(agent.owner, what="agent on the session bus")
    wait_for(lambda: _menu_ready(agent), what="tray menu")
    agent.click_menu("Open Kelvo Time")
    wait_for(lambda: agent.window_visible("main"), what="main window shown")


def _menu_ready(agent: Agent):
    try:
        return any(label == "Open Kelvo Time" for _, label in agent.menu_items()[0])
    except Exception:
        return False


def sign_in(agent: Agent, email=DEMO_EMAIL, password=DEMO_PASSWORD):
    wait_text(agent, WELCOME)
    fill(agent, "Email", email)
    fill(agent, "Password", password)
    click(agent, "Sign in")


def register_device(agent: Agent, name="E2E desk"):
    wait_text(agent, REGISTER_HEADING)
    fill(agent, "Device name", name)
    click(agent, "I agree \u2014 register device")


def to_dashboard(agent: Agent):
    """From a fresh start to the dashboard: the window opened from the tray, the demo user
    signed in, this device registered."""
    open_window(agent)
    sign_in(agent)
    register_device(agent)
    return wait_dashboard(agent)


def wait_dashboard(agent: Agent, timeout=30.0) -> str:
    """The dashboard with its first poll done (the account section is filled)
    and the project and task lists loaded."""
    return wait_for(lambda: _dashboard_text(agent), timeout=timeout, what="the dashboard")


def _dashboard_text(agent: Agent):
    text = page_text(agent)
    ready = ("Attendance" in text and "Account" in text and "Syncing your dashboard" not in text
             and "Loading projects" not in text)
    return text if ready else None


def tray_label(agent: Agent) -> str:
    return agent.tray_property("XAyatanaLabel")


def shot(agent: Agent, name: str) -> str:
    """A screenshot once the page has painted its current state."""
    agent.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 400)));")
    return agent.screenshot(name)


def applied(devserver, kind=None):
    items = devserver.control("GET", "/applied")["applied"]
    return [a for a in items if kind is None or a["kind"] == kind]


def requests_to(devserver, method, path):
    return [r for r in devserver.control("GET", "/requests")["requests"]
            if r["method"] == method and r["path"] == path]


def refresh_grants(log):
    """The refresh grants in a backend request log (their CORS preflights left out)."""
    return [r for r in log if r["method"] == "POST" and r["path"] == "/auth/v1/token"
            and r["query"].get("grant_type") == "refresh_token"]


def clear_keyring():
    """Forgets what earlier tests of this session left in the keyring, so
    each test starts as a first run."""
    for account in ("refresh_token", "pkce_code_verifier"):
        subprocess.run(["secret-tool", "clear", "account", account], check=False)


def follow_link_once(url: str) -> str:
    """Opens a sign-in link as a browser would and returns where it redirects,
    without following the redirect (a kelvo:// address has no HTTP handler)."""

    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *args, **kwargs):
            return None

    opener = urllib.request.build_opener(NoRedirect)
    try:
        with opener.open(url, timeout=10) as reply:
            return reply.headers.get("Location", "")
    except urllib.error.HTTPError as redirect:
        return redirect.headers.get("Location", "")
