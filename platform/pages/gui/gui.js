// The script of every GUI page: the session id of the page address, the navigation menu, form
// posts of configuration and SMS commands, and the functions that the generated tables, lists
// and pickers call.

// ---- Session and navigation ----

// The session id: the first field of the page's query, up to '&' or '?'.
function sid() {
  var m = /^\?([0-9]+)/.exec(window.location.search);
  return m ? m[1] : '0';
}

// The page this document was rendered from ("smsPhone.html").
function thisPage() {
  var p = window.location.pathname;
  return p.substring(p.lastIndexOf('/') + 1) || 'index.html';
}

// A page address with the session id first, then the page arguments.
function pageLink(page) {
  var url = '/' + page + '?' + sid();
  for (var i = 1; i < arguments.length; i++) url += '&' + arguments[i];
  return url;
}

function go(page) {
  window.location = pageLink.apply(null, arguments);
}

// A page argument is one word: blanks travel as "*^*", no search as "[null]".
function word(text) {
  text = String(text).replace(/^\s+|\s+$/g, '');
  return text === '' ? '[null]' : text.replace(/ /g, '*^*');
}

// Links of the generators and the templates get this page's session id as their first query
// field: a link that begins with another id gets this one, a link without an id gets it put in
// front of its own fields.
function carrySession() {
  var id = sid();
  var links = document.getElementsByTagName('a');
  for (var i = 0; i < links.length; i++) {
    var href = links[i].getAttribute('href');
    if (!href || !/^\/?[A-Za-z0-9_]+\.html(\?|$)/.test(href)) continue;
    var q = href.indexOf('?');
    var page = q < 0 ? href : href.substring(0, q);
    var query = q < 0 ? '' : href.substring(q + 1);
    var fields = query === '' ? [] : query.split('&');
    if (fields.length > 0 && /^[0-9]+$/.test(fields[0])) fields.shift();
    fields.unshift(id);
    links[i].setAttribute('href', (page.charAt(0) == '/' ? '' : '/') + page + '?' + fields.join('&'));
  }
  var inputs = document.getElementsByName('userid');
  for (var j = 0; j < inputs.length; j++) inputs[j].value = id;
}
document.addEventListener('DOMContentLoaded', carrySession);

// ---- The menu ----

// Set by header.js (the administrator) or header_usr.js (an SMS user) when the page's
// generated header names one of them.
var guiMenuLevel = guiMenuLevel || '';

var adminMenu = [
  ['Status', [['Home', 'home.html'], ['System', 'sysStatus.html'], ['WLAN clients', 'statusWlan.html'],
              ['DHCP leases', 'statsAndLogsdhcp.html'], ['PPTP calls', 'statsAndLogsPPTP.html'],
              ['IPsec', 'statsAndLogsIPsec.html']]],
  ['SMS', [['Send', 'smsSend.html'], ['Inbox', 'smsInbox.html', '1'], ['Sent items', 'smsSent.html', '1'],
           ['Address book', 'smsPhone.html', '[null]', '1'], ['Groups', 'smsGroups.html', '[null]', '1'],
           ['Triggers', 'trigSms.html', '1'], ['Action triggers', 'trigTriggers.html', '1'],
           ['Pre-configured SMS', 'trigPreconfsms.html', '1'], ['Authentic list', 'trigAuthlist.html', '1'],
           ['SMS users', 'smsUsers.html', '1'], ['Statistics', 'smsStats.html'], ['Settings', 'smsSettings.html'],
           ['Send API', 'smsPortConfig.html'], ['Receive API', 'smsRecvApi.html'], ['Load balancer', 'lbConfig.html'],
           ['International', 'smsIntlmsg.html', '1'], ['CSV import', 'ieImport.html'], ['CSV export', 'ieExport.html']]],
  ['Network', [['Interfaces', 'netInterfaces.html'], ['DHCP server', 'dhcpServer.html'], ['PPPoE', 'pppoe.html'],
               ['DNS', 'dns.html'], ['Objects', 'objects.html'], ['NAT', 'nat.html'], ['Routes', 'routes.html'],
               ['Packet filter', 'pktFilter.html'], ['Firewall options', 'fwOptions.html'],
               ['HTTP proxy', 'proxy.html'], ['WLAN', 'wlan.html'], ['WAN balancing', 'wanLb.html'],
               ['Dial backup', 'dialBackup.html'], ['DDNS', 'ddns.html']]],
  ['VPN', [['PPTP', 'pptp.html'], ['IPsec', 'ipsec.html']]],
  ['Administration', [['Access', 'adminAccess.html'], ['Password', 'adminPassword.html'], ['Time', 'sntp.html'],
                      ['Logging and mail', 'adminMail.html'], ['Save and restore', 'adminSave.html'],
                      ['Diagnostics', 'diagnostics.html'], ['Logs', 'logs.html'], ['Packet logs', 'pktLogs.html'],
                      ['Rules', 'fwRules.html']]]
];
var userMenu = [['SMS', [['Home', 'home.html'], ['Send', 'smsSend.html'], ['Inbox', 'smsInbox.html', '1'],
                         ['Sent items', 'smsSent.html', '1']]]];

function menuHtml(level) {
  var groups = level == 'user' ? userMenu : adminMenu;
  var html = '<nav id="menu-' + level + '" class="menu">';
  for (var g = 0; g < groups.length; g++) {
    html += '<div><b>' + groups[g][0] + '</b>';
    for (var k = 0; k < groups[g][1].length; k++) {
      var item = groups[g][1][k];
      var href = pageLink.apply(null, item.slice(1));
      var here = item[1] == thisPage() ? ' class="here"' : '';
      html += ' <a' + here + ' href="' + href + '">' + item[0] + '</a>';
    }
    html += '</div>';
  }
  html += '<div><a href="/login.html">Log out</a></div></nav>';
  return html;
}

// The generated headers call these four; the administrator pages call mainlinks themselves.
function mainlinks() {
  if (document.querySelector && document.querySelector('nav.menu')) return;
  document.write(menuHtml(guiMenuLevel || 'admin'));
}
function sublinks() {}
function dispsmslinks() {}
function dispadminlinks() {}

// ---- Posting commands through the form program ----

// Posts the commands (configuration or SMS command lines) with the page to answer with.
function postCommands(fileName, commands, extra) {
  var blank = blankValue(commands);
  if (blank) {
    alert('Please give ' + blank + ' without blanks.');
    return false;
  }
  var f = document.createElement('form');
  f.method = 'post';
  f.action = '/cgi-bin/webform.cgi';
  f.style.display = 'none';
  var fields = [['userid', sid()], ['fileName', fileName]];
  for (var i = 0; i < commands.length; i++) fields.push([i == 0 ? 'command' : 'command' + i, commands[i]]);
  for (var name in (extra || {})) fields.push([name, extra[name]]);
  for (var k = 0; k < fields.length; k++) {
    var input = document.createElement('input');
    input.type = 'hidden';
    input.name = fields[k][0];
    input.value = fields[k][1];
    f.appendChild(input);
  }
  document.body.appendChild(f);
  f.submit();
  return false;
}

// The page to come back to after a post: this page with its own arguments.
function backHere() {
  var q = window.location.search.replace(/^\?[0-9]+&?/, '').replace(/\?[0-9]+$/, '');
  return thisPage() + (q ? '?' + q : '');
}

function post(commands) {
  return postCommands(backHere(), commands);
}

function field(name) {
  var el = document.getElementsByName(name)[0] || document.getElementById(name);
  if (el) fieldsRead[name] = el;
  return el ? el.value.replace(/^\s+|\s+$/g, '') : '';
}
// The fields read for the commands being built. A configuration command takes one word a
// value: a blank inside a value would shift every value after it, so such a post is refused.
var fieldsRead = {};
function blankValue(commands) {
  var config = false;
  for (var i = 0; i < commands.length; i++) config = config || /^(set|del|edit) /.test(commands[i]);
  var read = fieldsRead;
  fieldsRead = {};
  if (!config) return null;
  for (var name in read) if (/\S\s+\S/.test(read[name].value.replace(/^\s+|\s+$/g, ''))) return name;
  return null;
}
function state(name) {
  var el = document.getElementsByName(name)[0] || document.getElementById(name);
  return el && el.checked ? 'enable' : 'disable';
}
// Every named field must be filled: the command language takes one word a value.
function filled(names) {
  for (var i = 0; i < names.length; i++) {
    if (field(names[i]) === '') {
      alert('Please fill in ' + names[i]);
      return false;
    }
  }
  return true;
}

// ---- Table rows: cells td<n><k> of the generators ----

// The texts of one generated row, by its id prefix ("td3" gives td30, td31, ...).
function cellTexts(id) {
  var out = [];
  for (var k = 0; k < 10; k++) {
    var cell = document.getElementById(id + k);
    if (!cell) {
      if (k == 0) continue;
      break;
    }
    out[k] = cell.textContent.replace(/^\s+|\s+$/g, '');
  }
  return out;
}

// The page's own table: an edit form named "edit" whose fields carry data-col, and the
// commands a row gives (window.rows = {del: function(cells), move: function(cells, to)}).
function showEdit(values) {
  var f = document.forms.edit;
  if (!f) return;
  var fields = f.querySelectorAll('[data-col]');
  var old = [];
  for (var i = 0; i < fields.length; i++) {
    var col = parseInt(fields[i].getAttribute('data-col'), 10);
    var v = values[col];
    if (v !== undefined) fields[i].value = v;
    old[col] = v;
  }
  // The row as it stands, in column order, for the edit command.
  if (f.old) f.old.value = old.filter(function (v) { return v !== undefined; }).join(' ');
  f.scrollIntoView();
}
function rowCommand(kind, values, extra) {
  var hook = window.rows && window.rows[kind];
  if (!hook) {
    alert('This table has no ' + kind + ' here.');
    return false;
  }
  var cmd = hook(values, extra);
  if (cmd && (kind != 'del' || confirm('Delete this entry?'))) post([].concat(cmd));
  return false;
}
// Saves the edit form: "<set words> <fields>" for a new row, "<edit words> <old row> <fields>"
// for a row taken into the form by its Edit link.
function saveRow(f, setWords, editWords) {
  var fields = f.querySelectorAll('input[type=text][data-col]');
  var now = [];
  for (var i = 0; i < fields.length; i++) {
    if (fields[i].value.replace(/\s/g, '') === '') return alert('Please fill in every field.'), false;
    now.push(fields[i].value.replace(/^\s+|\s+$/g, ''));
  }
  return post([f.old.value ? editWords + ' ' + f.old.value + ' ' + now.join(' ') : setWords + ' ' + now.join(' ')]);
}
function callShowEdit(id) { showEdit(cellTexts(id)); }
function frameDelete(id) { return rowCommand('del', cellTexts(id)); }
function frameMove(id, count) {
  var to = prompt('Move to position (1 to ' + count + ')', '1');
  if (to) rowCommand('move', cellTexts(id), to);
}
function editNetworkConfig(id) { callShowEdit(id); }
function deleteNetworkConfig(id) { return frameDelete(id); }
function deleteAdvnPacketFlt(id) { return frameDelete(id); }
function editDnat(id) { callShowEdit(id); }
function deleteDnat(id) { return frameDelete(id); }
function editSnat(arg) { callShowEdit(String(arg).split(',')[0]); }
function deleteSnat(id) { return frameDelete(id); }
function changeFailoverStatus(id, rule, box) {
  post(['set snat_failover ' + rule + ' ' + (box.checked ? 1 : 0)]);
}
function editSpi(name, type, spi) { showEdit([name, type, spi]); }
function delSpi(name, type, spi) { return rowCommand('del', [name, type, spi]); }
function editSport(name, type, sport, dport) { showEdit([name, type, sport, dport]); }
function delSport(name, type, sport, dport) { return rowCommand('del', [name, type, sport, dport]); }
function delMasquerade(network, device) { return rowCommand('del', [network, device]); }
function delInterfaceRoute(network, device) { return rowCommand('del', ['interface', network, device]); }
function delStaticRoute(network, gateway) { return rowCommand('del', ['static', network, gateway]); }
function delUrlListName(name) { return rowCommand('del', [name]); }
function editAccessRules(id) { callShowEdit(id); }
function delAccessRules(network, list, action) { return rowCommand('del', [network, list, action]); }
function changeConnStatus(box, name) { return rowCommand('status', [name], box.checked ? 'enable' : 'disable'); }
function deleteConnection(name) { return rowCommand('del', [name]); }
function callshowValue(address, mask, dd, hh, mm, routers, domain) {
  showEdit([address, mask, dd, hh, mm, routers, domain]);
}
function deleteSubnet(address, mask) { return rowCommand('del', [address, mask]); }
function deleteRange(address, mask, first, last, key) { return rowCommand('delRange', [address, mask, first, last, key]); }
function deleteAddress(mac, address, key) { return rowCommand('delHost', [mac, address, key]); }
function getHistCall() {
  var s = document.getElementsByName('SDate')[0];
  if (s && s.value) go('statsAndLogsPPTPHistOfCall.html', s.value);
}
// The lease view of one subnet: its ranges and address count.
function populateValues(ranges, count) {
  var el = document.getElementById('rangeinfo');
  if (el) el.textContent = ranges + ' (' + count + ' addresses)';
}

// ---- Address book, groups and pickers ----

var maxdesc = 49;

function replace_space(page, rest) {
  window.location = '/' + (page + rest).replace(/ /g, '*^*');
}
function viewdesc(row) {
  window.open(pageLink('viewDescription.html', row), 'desc', 'width=400,height=300');
}
// Select All: every box of the list takes the state of the "selall" box.
function check(list) {
  var all = document.getElementById('selall');
  if (!list) return;
  if (list.length === undefined) list = [list];
  for (var i = 0; i < list.length; i++) list[i].checked = all ? all.checked : true;
}
function checkedList(form) {
  var boxes = document.getElementsByName('list');
  var out = [];
  for (var i = 0; i < boxes.length; i++) {
    if (!boxes[i].checked) continue;
    var n = boxes[i].id.replace(/^list/, '');
    var name = document.getElementsByName('usrnm' + n)[0];
    var phone = document.getElementsByName('phno' + n)[0];
    var row = boxes[i].closest ? boxes[i].closest('tr') : null;
    var number = phone ? phone.value : row && row.cells.length > 1 ? row.cells[1].textContent.trim() : '';
    out.push({n: n, value: boxes[i].value, name: name ? name.value : boxes[i].value, number: number});
  }
  return out;
}
function searchval() {
  var text = document.getElementById('searchtxt');
  go(thisPage(), word(text ? text.value : ''), 1);
}
function submitpg(pageAndUser, search, button) {
  var f = button && button.form ? button.form : document;
  var pg = parseInt((f.pg_no || document.getElementsByName('pg_no')[0]).value, 10);
  var max = parseInt((f.max_pg_no || document.getElementsByName('max_pg_no')[0]).value, 10);
  if (isNaN(pg) || pg < 1 || pg > max) {
    alert('Page number from 1 to ' + max);
    return;
  }
  window.location = '/' + pageAndUser + '&' + word(search) + '&' + ((pg - 1) * 10 + 1);
}
// delelem() deletes the checked entries of the page's list; the page gives the command.
function delelem(a, b) {
  if (window.rows && window.rows.delelem) {
    var cmd = window.rows.delelem(checkedList(), a, b);
    if (cmd && confirm('Delete?')) post([].concat(cmd));
    return;
  }
  alert('Nothing to delete here.');
}
function delfrm() {
  var picked = checkedList();
  if (picked.length == 0) return alert('No group selected.');
  var cmd = 'del-sms groups ';
  for (var i = 0; i < picked.length; i++) cmd += picked[i].value + '^|^';
  if (confirm('Delete the groups?')) postCommands('smsGroups.html?0&1', [cmd]);
}
function editgrp(a, b, c) {
  if (arguments.length == 1) go('smsEditgrp.html', word(a), 1);
  else window.location = '/' + a + '&' + word(b) + '&' + c;
}
function groupName() {
  var g = document.getElementsByName('groupname')[0];
  return g ? g.value : '';
}
function editgrpname() {
  var now = field('grpnm');
  if (now === '') return alert('Please give the group a name.');
  postCommands('smsGroups.html?0&1', ['edit-sms groups ' + groupName() + '^|^' + now + '^|^']);
}
function add_members() {
  window.open(pageLink('viewPhoneBook.html', '[null]', 1), 'pick', 'width=450,height=450');
}
// The pickers hand the checked contacts or groups to the page that opened them.
function post_value() {
  var picked = checkedList();
  if (!window.opener || !window.opener.takePicked) return self.close();
  window.opener.takePicked(thisPage(), picked);
  self.close();
}
function post_values(n) {
  var text = document.getElementById('preconf' + n);
  if (window.opener && window.opener.takePicked && text) window.opener.takePicked('preconf', [{value: text.value}]);
  self.close();
}
function textCounter(fieldElement, max) {
  if (fieldElement && fieldElement.value.length > max) fieldElement.value = fieldElement.value.substring(0, max);
}

// ---- Inbox, outbox, users, load balancer ----

function cleanInbox() {
  if (confirm('Clear the inbox?')) postCommands('smsInbox.html?1', ['set clean inbox 1']);
}
// The sent items and the slave form are "done" pages of the form program, whose first answer
// leads to the page without the session id; their posts answer with another page.
function cleanOutbox(user) {
  if (confirm('Clear the sent items?')) postCommands('outboxCleared.html', ['set clean outbox 1 ' + user]);
}
function changeColor1(n) { go('lbdetails.html', n); }
function saveform(n) {
  if (!filled(['username', 'password', 'ipaddress', 'port'])) return;
  postCommands('lbConfig.html', ['set lb-conf-set slave' + n + ' ' + state('status') + ' ' + field('username') +
      ' ' + field('password') + ' ' + field('ipaddress') + ' ' + field('port')]);
}
function enablefld() {
  var box = document.getElementsByName('intldial')[0];
  var digits = document.getElementsByName('maxdigits')[0];
  if (box && digits) digits.disabled = !box.checked;
}

// ---- Triggers ----

function deltrig(n) {
  if (confirm('Delete this trigger?')) post(['del-sms trigger sms ' + n + '^|^']);
}
function editval(n) {
  var text = document.getElementById('txt' + n);
  var label = document.getElementsByName('actn' + n)[0];
  var keyword = prompt('Trigger keyword for "' + (label ? label.value : n) + '"', text ? text.value.trim() : '');
  if (keyword === null) return;
  var on = confirm('Enable this action trigger?') ? 'YES' : 'NO';
  post(['edit-sms trigger ctrl_data ' + (label ? label.value : '') + '^|^' + keyword + '^|^' + on + '^|^']);
}
function openwin() {
  window.open(pageLink('viewGrp.html', 0, 1), 'groups', 'width=450,height=300');
}
function deleteOption(id) {
  var s = document.getElementById(id) || document.getElementsByName(id)[0];
  if (!s) return;
  for (var i = s.options.length - 1; i >= 0; i--) if (s.options[i].selected) s.remove(i);
}
// The authenticated numbers' links show only while "Authenticate" is ticked.
function authlistval() {
  var box = document.getElementsByName('auth')[0];
  var span = document.getElementById('addrbk');
  if (!span || !box) return;
  span.innerHTML = box.checked ?
      '<a href="#" onclick="window.open(pageLink(\'viewAuthlist.html\',\'[null]\',1),\'a\',\'width=450,height=450\');return false;">[Authentic List]</a> ' +
      '<a href="#" onclick="window.open(pageLink(\'viewPhone.html\',\'[null]\',1),\'a\',\'width=450,height=450\');return false;">[Address book]</a> ' +
      '<a href="javascript:deleteOption(\'tonos\')">[Delete]</a>' : '';
}
// The items of a select as a list field: each ended by "]|[", "[null]" when empty.
function selectList(id) {
  var s = document.getElementById(id) || document.getElementsByName(id)[0];
  var out = '';
  for (var i = 0; s && i < s.options.length; i++) out += s.options[i].value.split('^|^').join(']|[') + ']|[';
  return out === '' ? '[null]' : out;
}
// The fields of a broadcast trigger and of a pre-configured message, as their add and edit
// commands take them.
function triggerFields() {
  if (!filled(['trigmsg', 'sms'])) return null;
  return field('trigmsg') + '^|^' + field('sms') + '^|^' + selectList('togrps') + '^|^' +
      (document.getElementsByName('auth')[0].checked ? 'YES' : 'NO') + '^|^' + selectList('tonos') + '^|^';
}
function preconfFields() {
  if (!filled(['preconfmsg'])) return null;
  return field('preconfmsg') + '^|^' + selectList('togrps') + '^|^';
}
function addOption(id, value, text) {
  var s = document.getElementById(id) || document.getElementsByName(id)[0];
  if (!s) return;
  for (var i = 0; i < s.options.length; i++) if (s.options[i].value == value) return;
  s.add(new Option(text, value));
}
// What the pickers hand back to a trigger or send page.
function takePicked(from, picked) {
  for (var i = 0; i < picked.length; i++) {
    var p = picked[i];
    if (from == 'viewGrp.html') addOption('togrps', p.value, p.value);
    else if (from == 'preconf') {
      var t = document.getElementsByName('smsText')[0] || document.getElementsByName('sms')[0];
      if (t) t.value = p.value;
    } else addOption('tonos', p.name + ']|[' + p.number, p.name + ' (' + p.number + ')');
  }
  if (window.afterPicked) window.afterPicked(from, picked);
}
