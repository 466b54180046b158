// The generated header of an administrator's page: the administrator's menu.
var guiMenuLevel = 'admin';
