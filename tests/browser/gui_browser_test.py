#!/usr/bin/python3
"""The web GUI in a headless browser, against the appliance booted in its sandbox with the fake
modem: every page opens without a script error, a broken link, an undefined handler or a
missing generator output, and the flows a user goes through work end to end.

Runs inside the sandbox (ctest starts it there). A failing page leaves a screenshot in
$SMSROUTER_BROWSER_SHOTS."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

SOURCE = os.environ.get('SMSROUTER_SOURCE_DIR', os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
PAGES = os.path.join(SOURCE, 'platform', 'pages', 'gui')
BUILD = os.environ.get('SMSROUTER_BUILD_DIR', os.path.join(SOURCE, 'build'))
SHOTS = os.environ.get('SMSROUTER_BROWSER_SHOTS', '/tmp/browser-shots')
WEB = 'http://127.0.0.1'
ADMIN_PASSWORD = 'browser-secret'

# Factory files of a unit in use, so that the generators have rows to print.
SEED = {
    '/var/config/networks': 'Any 0.0.0.0 0.0.0.0\nLAN 192.168.2.0 255.255.255.0\n'
                            'LANInterface 192.168.2.1 255.255.255.255\nWAN1 10.0.0.0 255.255.255.0\n'
                            'WAN1Interface 10.0.0.2 255.255.255.255\nWAN2 10.0.1.0 255.255.255.0\n'
                            'WAN2Interface 10.0.1.2 255.255.255.255\nOffice 10.1.2.0 255.255.255.0\n',
    '/var/config/services': 'Any any 0 0\nHTTP tcp 0 80\nPING icmp 8 0\n',
    '/var/config/packetfilt': 'LAN HTTP Office ACCEPT\nOffice Any LAN DROP\n',
    '/var/config/email_notify': 'Log_File_Full=1\nInvalid_Web_Login=0\n',
    '/var/config/international_dialing': 'int-dialing=enable\nmax-digits=12\n',
}

# Page arguments for the pages that take them (the session id goes first).
ARGS = {
    'smsPhone.html': ['[null]', '1'], 'viewPhoneBook.html': ['[null]', '1'], 'viewPhone.html': ['[null]', '1'],
    'viewPhAuthusrs.html': ['[null]', '1'], 'smsGroups.html': ['[null]', '1'], 'smsEditgrp.html': ['friends', '1'],
    'viewGrp.html': ['[null]', '1'], 'viewDescription.html': ['1'], 'smsEditno.html': ['1'],
    'smsUsers.html': ['1'], 'smsIntlmsg.html': ['1'], 'smsInbox.html': ['1'], 'smsSent.html': ['1'],
    'lbdetails.html': ['1'], 'trigPreconfsms.html': ['1'], 'viewPreconfsms.html': ['1'], 'trigSms.html': ['1'],
    'trigPreconfedit.html': ['1'], 'trigAuthlist.html': ['1'], 'viewAuthlist.html': ['[null]', '1'],
    'trigSmsedit.html': ['1'], 'trigTriggers.html': ['1'], 'statsAndLogsPPTPHistOfCall.html': ['2027'],
    'statsAndLogsdhcpIPs.html': ['192.168.2.0', '255.255.255.0', '10'], 'dhcpRange.html': ['192.168.2.0', '255.255.255.0'],
    'proxyURLEdit.html': ['blocked'], 'vpnIkeEdit.html': ['office'], 'vpnManualEdit.html': ['office'],
}

# What a page's generators print for the seeded unit: a CSS selector that must match, or a text.
EXPECT = {
    'home.html': ('text', 'Days'),
    'sysStatus.html': ('css', '#interfaces tr td'),
    'objects.html': ('text', 'Office'),
    'pktFilter.html': ('css', "a[onclick^='frameMove']"),
    'nat.html': ('css', "select[name=ssrc] option[value=Office]"),
    'smsPhone.html': ('text', 'Ann Example'),
    'smsGroups.html': ('text', 'friends'),
    'smsEditgrp.html': ('text', 'Ann Example'),
    'viewPhone.html': ('css', 'input[name=list]'),
    'smsAddgrp.html': ('css', 'input[name=list]'),
    'trigTriggers.html': ('text', 'Add Number to Address Book'),
    'smsStats.html': ('css', '#stats tr'),
    'smsIntlmsg.html': ('css', 'input[name=maxdigits]'),
    'adminAccess.html': ('css', 'select[name=available] option'),
    'adminMail.html': ('css', 'select[name=dontsend] option, select[name=send] option'),
    'adminSave.html': ('text', '.tar'),
    'fwRules.html': ('text', 'Chain'),
    'logs.html': ('css', 'details pre'),
    'routes.html': ('css', 'select[name=idev] option'),
    'viewDescription.html': ('css', '#newdescrp'),
    'smsEditno.html': ('css', 'input[name=newname]'),
}

NOT_HANDLERS = {'return', 'if', 'for', 'while', 'function', 'alert', 'confirm', 'prompt', 'typeof', 'void'}


def run(argv, **kw):
    return subprocess.run(argv, check=False, capture_output=True, text=True, **kw)


def sms_command(command):
    """Sends a command to the SMS server as the pages' generators do."""
    return run([os.path.join(BUILD, 'platform', 'smsclient', 'smsclient'), command]).stdout


def curl(path, data=None, source=None):
    argv = ['curl', '-s', '-m', '20']
    if source:
        argv += ['--interface', source]
    if data is not None:
        argv += ['--data-raw', data]
    return run(argv + [WEB + path]).stdout


def read(path):
    with open(path, errors='replace') as f:
        return f.read()


def boot():
    SEED['/var/run/networks'] = SEED['/var/config/networks']  # the live copy the boot scripts make
    for path, text in SEED.items():
        with open(path, 'w') as f:
            f.write(text)
    env = dict(os.environ, SMSROUTER_ADMIN_PASSWORD=ADMIN_PASSWORD)
    with open('/var/log/boot.out', 'w') as log:
        proc = subprocess.Popen([os.path.join(SOURCE, 'platform', 'appliance', 'boot')], stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log, env=env)
    for _ in range(600):
        if 'Leave with' in read('/var/log/boot.out'):
            break
        time.sleep(0.1)
    assert 'started the web server' in read('/var/log/boot.out'), read('/var/log/boot.out')
    return proc


def dismiss_alert(driver):
    try:
        driver.switch_to.alert.accept()
    except NoAlertPresentException:
        pass
    return False


def new_browser():
    options = webdriver.ChromeOptions()
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage', '--window-size=480,900'):
        options.add_argument(flag)
    options.add_argument('--user-data-dir=' + tempfile.mkdtemp(prefix='chromium-'))
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    options.binary_location = shutil.which('chromium')
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
    driver.set_page_load_timeout(60)
    return driver


class Gui(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        os.environ.setdefault('HOME', tempfile.mkdtemp(prefix='home-'))
        cls.boot = boot()
        cls.pages = sorted(os.path.basename(p) for p in glob.glob(os.path.join(PAGES, '*.html')))
        cls.browser = new_browser()
        cls.sid = cls.log_in(cls)

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.boot.terminate()
        cls.boot.wait()

    # ---- helpers ----

    def shot(self, name):
        os.makedirs(SHOTS, exist_ok=True)
        dismiss_alert(self.browser)
        self.browser.save_screenshot(os.path.join(SHOTS, re.sub(r'[^A-Za-z0-9_.-]', '_', name) + '.png'))

    def log_in(self, user='admin', password=ADMIN_PASSWORD, browser=None, web=WEB):
        b = browser or self.browser
        b.get(web + '/login.html')
        b.find_element(By.NAME, 'userName').send_keys(user)
        b.find_element(By.NAME, 'password').send_keys(password)
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        # The start page the login leads to: home for the administrator, the send page for an
        # SMS user.
        start = re.compile(r'/(?!login|index)[A-Za-z]+\.html\?([0-9]+)')
        WebDriverWait(b, 20).until(lambda d: dismiss_alert(d) or start.search(d.current_url))
        return start.search(b.current_url).group(1)

    def open(self, page, *args):
        self.browser.get_log('browser')
        self.browser.get(WEB + '/' + page + '?' + '&'.join((self.sid,) + args))
        return self.browser

    def accept_alerts(self, seconds=2):
        texts = []
        for _ in range(3):
            try:
                alert = WebDriverWait(self.browser, seconds, poll_frequency=0.1,
                                      ignored_exceptions=(NoAlertPresentException,)).until(lambda d: d.switch_to.alert)
            except TimeoutException:
                break
            texts.append(alert.text)
            alert.accept()
        return texts

    def wait_for(self, condition, seconds=30):
        WebDriverWait(self.browser, seconds, poll_frequency=0.3).until(lambda d: condition())

    def submit(self, form_name_or_css):
        self.browser.find_element(By.CSS_SELECTOR, form_name_or_css).click()

    def page_faults(self, page):
        """What is wrong with the page open in the browser: script errors and failed loads,
        markers left in the text, links to pages that do not exist, handlers not defined."""
        faults = []
        for entry in self.browser.get_log('browser'):
            if entry['level'] == 'SEVERE':
                faults.append('console: ' + entry['message'])
        source = self.browser.page_source
        if '~webscript' in source or '~get ' in source:
            faults.append('a marker is left in the page')
        for href in self.browser.execute_script(
                "return Array.prototype.map.call(document.querySelectorAll('a[href]'), function (a) { return a.getAttribute('href'); });"):
            m = re.match(r'/?([A-Za-z0-9_]+\.html)', href)
            if m and m.group(1) not in self.pages:
                faults.append('link to a missing page: ' + href)
        code = ' '.join(self.browser.execute_script(
            "var out = []; document.querySelectorAll('*').forEach(function (e) {"
            "  for (var i = 0; i < e.attributes.length; i++) { var a = e.attributes[i];"
            "    if (/^on/.test(a.name)) out.push(a.value);"
            "    if (a.name == 'href' && /^javascript:/.test(a.value)) out.push(a.value.substring(11)); } });"
            "return out;"))
        for name in set(re.findall(r'(?<![\w.$])([A-Za-z_$][\w$]*)\s*\(', code)) - NOT_HANDLERS:
            if not self.browser.execute_script('return typeof window[arguments[0]] == "function";', name):
                faults.append('handler not defined: ' + name)
        # Generated rows printed outside a table lose their cells: the browser shows them as
        # loose text. The page as served (fetched again by the same client) against the page shown.
        served, shown = self.browser.execute_script(
            "var x = new XMLHttpRequest(); x.open('GET', location.href, false); x.send();"
            "return [(x.responseText.match(/<td[\\s>]/gi) || []).length, document.getElementsByTagName('td').length];")
        if served > shown:
            faults.append('table cells outside a table: %d served, %d shown' % (served, shown))
        kind, what = EXPECT.get(page, (None, None))
        if kind == 'text' and what not in self.browser.find_element(By.TAG_NAME, 'body').text:
            faults.append('generator output missing: ' + what)
        if kind == 'css' and not self.browser.find_elements(By.CSS_SELECTOR, what):
            faults.append('generator output missing: ' + what)
        return faults

    def check_page(self, page, *args):
        self.open(page, *args)
        self.accept_alerts(0.2)
        faults = self.page_faults(page)
        if faults:
            self.shot(page)
        return faults

    # ---- tests ----

    def test_0_templates_fit_the_renderer(self):
        # The renderer reads lines of at most 254 characters; a marker split across two
        # pieces would print raw, also inside sections this unit's model drops.
        long_lines = [(page, n + 1) for page in self.pages
                      for n, line in enumerate(read(os.path.join(PAGES, page)).split('\n')) if len(line) > 254]
        self.assertEqual(long_lines, [])

    def test_1_every_page_opens_whole(self):
        sms_command('add-sms phone_book Ann Example^|^+4915550101^|^office^|^')
        sms_command('add-sms groups friends^|^Ann Example^|^+4915550101^|^')
        sms_command('add-sms trigger sms INFO^|^the info^|^friends]|[^|^NO^|^[null]^|^')
        sms_command('add-sms trigger preconf_sms hello friends^|^friends]|[^|^')
        faults = {}
        for page in self.pages:
            if page in ('index.html', 'login.html', 'adminFactoryLoading.html'):
                continue
            if page in ('viewDescription.html', 'smsEditno.html'):
                self.open('smsPhone.html', '[null]', '1')  # the contact pages show an entry of the last listing
            found = self.check_page(page, *ARGS.get(page, []))
            if found:
                faults[page] = found
        self.assertEqual(faults, {})
        # The menu leads only to pages that exist and shows at a phone's width.
        self.open('home.html')
        self.assertTrue(self.browser.find_elements(By.CSS_SELECTOR, 'nav.menu a'))
        for page in ('home.html', 'objects.html', 'smsSend.html'):
            self.open(page)
            self.assertLessEqual(*self.browser.execute_script(
                'return [document.documentElement.scrollWidth, window.innerWidth];'), msg=page)

    def test_2_contacts_groups_and_triggers(self):
        b = self.open('smsAddno.html')
        b.find_element(By.NAME, 'name').send_keys('Bob Example')
        b.find_element(By.NAME, 'number').send_keys('+4915550102')
        b.find_element(By.CSS_SELECTOR, 'form input[type=submit]').click()
        self.accept_alerts()
        self.wait_for(lambda: 'Bob Example' in b.page_source)
        # A name holding quotes and markup is shown as typed and breaks none of the row's scripts.
        hostile = 'Eve "the" <b>O\'Hara</b>'
        b = self.open('smsAddno.html')
        b.find_element(By.NAME, 'name').send_keys(hostile)
        b.find_element(By.NAME, 'number').send_keys('+4915550104')
        b.find_element(By.CSS_SELECTOR, 'form input[type=submit]').click()
        self.accept_alerts()
        self.wait_for(lambda: 'smsPhone.html' in b.current_url)
        self.assertIn(hostile, b.find_element(By.TAG_NAME, 'body').text)
        self.assertEqual(self.page_faults('smsPhone.html'), [])
        # Edit through the row's radio.
        radio = b.find_element(By.XPATH, "//tr[td[contains(., 'Bob Example')]]//input[@type='radio']")
        radio.click()
        self.wait_for(lambda: 'smsEditno.html' in b.current_url)
        name = b.find_element(By.NAME, 'newname')
        name.clear()
        name.send_keys('Bobby Example')
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        self.wait_for(lambda: 'smsPhone.html' in b.current_url and 'Bobby Example' in b.page_source)
        # Enough contacts for two pages; the bar leads to the second.
        for i in range(12):
            sms_command('add-sms phone_book Zed %02d^|^+49155502%02d^|^^|^' % (i, i))
        b = self.open('smsPhone.html', '[null]', '1')
        b.find_element(By.XPATH, "//a[normalize-space(.)='2']").click()
        self.wait_for(lambda: 'Zed' in b.page_source and '&11' in b.current_url)
        # Search.
        box = b.find_element(By.ID, 'searchtxt')
        box.send_keys('Bobby')
        b.execute_script('searchval();')
        self.wait_for(lambda: 'Bobby*^*Example' not in b.current_url and 'Bobby' in b.current_url)
        self.assertIn('Bobby Example', b.page_source)
        self.assertNotIn('Zed 05', b.page_source)
        # Delete a checked contact.
        b = self.open('smsPhone.html', '[null]', '1')
        b.find_element(By.XPATH, "//tr[td[contains(., 'Bobby Example')]]//input[@name='list']").click()
        b.find_element(By.CSS_SELECTOR, "input[value=Delete]").click()
        self.accept_alerts()
        self.wait_for(lambda: 'smsPhone.html' in b.current_url and 'Bobby Example' not in b.page_source)

        # A group made on its page, with a member picked from the first entries.
        b = self.open('smsAddgrp.html')
        b.find_element(By.NAME, 'grpnm').send_keys('team')
        b.find_element(By.XPATH, "//tr[td[contains(., 'Zed 00')]]//input[@name='list']").click()
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        self.wait_for(lambda: 'smsGroups.html' in b.current_url and 'team' in b.page_source)
        b.find_element(By.XPATH, "//tr[td[contains(., 'team')]]//input[@type='radio']").click()
        self.wait_for(lambda: 'smsEditgrp.html' in b.current_url and 'Zed 00' in b.page_source)
        # Groups are deleted by their boxes.
        sms_command('add-sms groups spare^|^')
        b = self.open('smsGroups.html', '[null]', '1')
        b.find_element(By.XPATH, "//tr[td[contains(., 'spare')]]//input[@name='list']").click()
        b.find_element(By.CSS_SELECTOR, 'input[value=Delete]').click()
        self.accept_alerts()
        self.wait_for(lambda: 'smsGroups.html' in b.current_url and 'team' in b.page_source and 'spare' not in b.page_source)

        # A broadcast trigger.
        b = self.open('trigSmsadd.html')
        b.find_element(By.NAME, 'trigmsg').send_keys('NEWS')
        b.find_element(By.NAME, 'sms').send_keys('the news of today')
        b.execute_script("addOption('togrps', 'team', 'team');")
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        self.wait_for(lambda: 'trigSms.html' in b.current_url and 'the news of today' in b.page_source)

    def test_3_messages_out_and_in(self):
        sms_command('add-sms phone_book Carol Example^|^+4915550103^|^^|^')
        sms_command('add-sms groups carols^|^Carol Example^|^+4915550103^|^')
        b = self.open('smsSend.html')
        b.find_element(By.NAME, 'smsText').send_keys('hello carols')
        b.find_element(By.NAME, 'groups').send_keys('carols')
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        modem_log = '/var/run/fakemodem/ttyS0.log'
        self.wait_for(lambda: os.path.exists(modem_log) and '+4915550103' in read(modem_log)
                      and 'hello carols' in read(modem_log), 120)

        def in_sent_items():
            self.open('smsSent.html', '1')
            return 'hello carols' in self.browser.page_source
        self.wait_for(in_sent_items, 60)

        with open('/var/run/fakemodem/ttyS0.ctl', 'w') as ctl:
            ctl.write('deliver +4915550199 a message for the inbox\n')

        def in_inbox():
            self.open('smsInbox.html', '1')
            return 'a message for the inbox' in self.browser.page_source
        self.wait_for(in_inbox, 120)

    def test_4_settings_are_shown_as_stored(self):
        b = self.open('objects.html')
        form = b.find_element(By.NAME, 'edit')
        form.find_element(By.NAME, 'name').send_keys('Lab')
        form.find_element(By.NAME, 'address').send_keys('10.9.8.0')
        form.find_element(By.NAME, 'mask').send_keys('255.255.255.0')
        form.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.assertEqual([t for t in self.accept_alerts() if 'ERROR' in t], [])
        self.wait_for(lambda: 'objects.html' in b.current_url and '10.9.8.0' in b.page_source)
        # A row taken into the form by its Edit link is changed, another deleted by its link.
        b.find_element(By.XPATH, "//tr[td[normalize-space(.)='Office']]//a[normalize-space(.)='Edit']").click()
        mask = b.find_element(By.NAME, 'mask')
        self.assertEqual(mask.get_attribute('value'), '255.255.255.0')
        mask.clear()
        mask.send_keys('255.255.255.128')
        b.find_element(By.CSS_SELECTOR, 'form[name=edit] input[type=submit]').click()
        self.assertEqual([t for t in self.accept_alerts() if 'ERROR' in t], [])
        self.wait_for(lambda: '255.255.255.128' in self.open('objects.html').page_source)
        b.find_element(By.XPATH, "//tr[td[normalize-space(.)='Lab']]//a[normalize-space(.)='Delete']").click()
        self.accept_alerts()
        self.wait_for(lambda: '10.9.8.0' not in self.open('objects.html').page_source)

        # The time client keeps daylight saving on when another field changes.
        b = self.open('sntp.html')
        for name, value in (('server', 'pool.example.org'), ('poll', '30'), ('zone', 'CET'), ('zoneOffset', '+01:00'),
                            ('dstOffset', '+60')):
            el = b.find_element(By.NAME, name)
            el.clear()
            el.send_keys(value)
        if not b.find_element(By.NAME, 'dst').is_selected():
            b.find_element(By.NAME, 'dst').click()
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        b = self.open('sntp.html')
        self.assertTrue(b.find_element(By.NAME, 'dst').is_selected())
        b.find_element(By.NAME, 'poll').clear()
        b.find_element(By.NAME, 'poll').send_keys('45')
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        b = self.open('sntp.html')
        self.assertTrue(b.find_element(By.NAME, 'dst').is_selected())
        self.assertEqual(b.find_element(By.NAME, 'poll').get_attribute('value'), '45')
        # A blank inside a value would shift the values after it: the page refuses the save.
        b.find_element(By.NAME, 'server').clear()
        b.find_element(By.NAME, 'server').send_keys('pool example.org')
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.assertTrue([t for t in self.accept_alerts() if 'blank' in t])
        b = self.open('sntp.html')
        self.assertEqual([b.find_element(By.NAME, n).get_attribute('value') for n in ('server', 'poll')],
                         ['pool.example.org', '45'])

        # A value holding a double quote comes back as typed.
        b = self.open('dialBackup.html')
        el = b.find_element(By.NAME, 'siminit')
        el.clear()
        el.send_keys('AT+CPIN="1234"')
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.accept_alerts()
        b = self.open('dialBackup.html')
        shown = b.find_element(By.NAME, 'siminit').get_attribute('value')
        self.assertEqual(shown, 'AT+CPIN="1234"')

    def test_5_sms_user_and_two_sessions(self):
        b = self.open('smsAdduser.html')
        b.find_element(By.NAME, 'name').send_keys('sally')
        b.find_element(By.NAME, 'password').send_keys('sally-pw')
        b.find_element(By.CSS_SELECTOR, 'input[type=submit]').click()
        self.assertEqual([t for t in self.accept_alerts() if 'ERROR' in t], [])
        self.wait_for(lambda: 'smsUsers.html' in b.current_url and 'sally' in b.page_source)

        # The SMS user logs in with a browser of its own from another address (a relay bound to
        # 127.0.0.2), while the administrator stays logged in.
        relay = subprocess.Popen(['socat', 'TCP-LISTEN:8082,bind=127.0.0.1,reuseaddr,fork',
                                  'TCP:127.0.0.1:80,bind=127.0.0.2'])
        user_browser = new_browser()
        try:
            time.sleep(0.5)
            user_id = self.log_in('sally', 'sally-pw', user_browser, 'http://127.0.0.1:8082')
            self.assertNotEqual(user_id, self.sid)
            menu = [a.get_attribute('href') for a in user_browser.find_elements(By.CSS_SELECTOR, 'nav#menu-user a')]
            self.assertTrue(menu)
            self.assertEqual([h for h in menu if not re.search(r'/(home|smsSend|smsInbox|smsSent|login)\.html', h)], [])
            # Each user's pages carry that user's id in their links.
            user_browser.get('http://127.0.0.1:8082/smsInbox.html?' + user_id + '&1')
            self.assertNotIn('?' + self.sid, user_browser.page_source)
            b = self.open('smsPhone.html', '[null]', '1')
            self.assertIn('smsEditno.html?' + self.sid, b.page_source)
            self.assertNotIn('?' + user_id, b.page_source)
            # An administrator page sends the SMS user away and shows nothing of its own.
            user_browser.get('http://127.0.0.1:8082/objects.html?' + user_id)
            WebDriverWait(user_browser, 20).until(lambda d: 'accessError.html' in d.current_url)
        finally:
            user_browser.quit()
            relay.terminate()
            relay.wait()
        admin_page = curl('/objects.html?' + user_id, source='127.0.0.2')
        self.assertNotIn('Office', admin_page)

    def test_9_no_sanitizer_findings(self):
        # In the sanitizer build a finding of a page or form program goes to the web server's
        # log while the answer still looks fine.
        findings = []
        for path in glob.glob('/var/log/webserver/*') + glob.glob('/var/log/*.out'):
            findings += [path + ': ' + line for line in read(path).split('\n')
                         if 'Sanitizer' in line or 'runtime error:' in line]
        self.assertEqual(findings, [])

    def run(self, result=None):
        # A screenshot of the page the browser shows when a flow fails.
        failures = len(result.failures) + len(result.errors) if result else 0
        outcome = super().run(result)
        if result and len(result.failures) + len(result.errors) > failures:
            self.shot(self.id())
        return outcome

if __name__ == '__main__':
    unittest.main(verbosity=2)
